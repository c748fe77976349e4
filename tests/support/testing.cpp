#include "testing.h"

#include <utility>

#include "printer.h"
#include "session.h"

namespace platformtest {

void reset() {
  platform::session &s = platform::thesession();
  platform::session fresh;
  std::swap(s, fresh);
  s.scripted = true;
  platform::startsession();
  s.virtualscreen.onbell = platform::ringbell;
}

void pushkeys(std::initializer_list<int> codes) {
  for (int code : codes) platform::thesession().keys.push_back(code);
}

void pushtext(std::string_view text) {
  for (char c : text) platform::thesession().keys.push_back(static_cast<unsigned char>(c));
}

int keysleft() { return static_cast<int>(platform::thesession().keys.size()); }

const platform::screen &screen() { return platform::thesession().virtualscreen; }

std::string rowtext(int row, int left, int right) {
  std::string text;
  for (int col = left; col <= right; ++col) text += static_cast<char>(screen().at(col, row).ch);
  return text;
}

int attrat(int col, int row) { return screen().at(col, row).attr; }

int bells() { return platform::thesession().bells; }

std::string output() { return platform::thesession().output; }

}  // namespace platformtest

namespace platformtest {
std::vector<std::pair<std::string, std::string>> commands() { return platform::thesession().commands; }
}  // namespace platformtest
