// Services layer: text files, file names, the command interpreter and the printer, over the terminal.
// Command-line names into code page 437 and names back into UTF-8.
#include "filenames.h"

#include <cstring>
#include <vector>

#include "cp437.h"
#include "utf8.h"

namespace platform {

namespace {

constexpr char standin = '?';

// An argument shown with stand-ins, by the slot the program holds it in.
struct inexactargument {
  const char *slot;
  std::string shown;
  std::string original;
};

std::vector<inexactargument> &inexactarguments() {
  static std::vector<inexactargument> list;
  return list;
}

// The code page 437 text of a UTF-8 name; `exact` is false when a stand-in
// took the place of something.
std::string toconsole(const std::string &name, bool &exact) {
  std::string out;
  exact = true;
  for (std::size_t at = 0; at < name.size();) {
    unsigned char b = static_cast<unsigned char>(name[at]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++at;
      continue;
    }
    utf8char c = decodeutf8(std::string_view(name).substr(at));
    int code = c.state == utf8state::valid ? unicodetocp437(c.ch) : -1;
    if (code < 0) exact = false;
    out += code < 0 ? standin : static_cast<char>(code);
    at += c.length;
  }
  return out;
}

}  // namespace

void consolearguments(int count, char **args) {
  for (int i = 1; i < count; ++i) {
    std::string original = args[i];
    bool exact = true;
    std::string shown = toconsole(original, exact);
    // Never longer than the original: every character becomes one byte.
    std::memcpy(args[i], shown.c_str(), shown.size() + 1);
    if (!exact) inexactarguments().push_back({args[i], shown, original});
  }
}

std::string systemname(const char *name) {
  for (const inexactargument &arg : inexactarguments())
    if (arg.slot == name && arg.shown == name) return arg.original;
  std::string out;
  for (const char *p = name; *p; ++p) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) out += *p;
    else out += cp437utf8(b);
  }
  return out;
}

}  // namespace platform
