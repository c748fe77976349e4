// Services layer: text files, file names, the command interpreter and the printer, over the terminal.
// Command-line names into code page 437 and names back into the terminal's
// character set.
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

// The code page 437 byte of the character at name[at] in an 8-bit set, -1
// when code page 437 has none; it takes one byte.
int eightbitcode(charset set, const std::string &name, std::size_t at) {
  char32_t ch = characterof(set, static_cast<unsigned char>(name[at]));
  return ch == 0 ? -1 : unicodetocp437(ch);
}

bool eightbit(charset set) { return set == charset::latin1 || set == charset::latin9; }

// The code page 437 text of a name; `exact` is false when a stand-in took
// the place of something. In ASCII, bytes above 0x7F are taken as UTF-8,
// the likeliest thing they are.
std::string toconsole(const std::string &name, charset set, bool &exact) {
  std::string out;
  exact = true;
  for (std::size_t at = 0; at < name.size();) {
    unsigned char b = static_cast<unsigned char>(name[at]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++at;
      continue;
    }
    std::size_t length = 1;
    int code = -1;
    if (eightbit(set)) {
      code = eightbitcode(set, name, at);
    } else {
      utf8char c = decodeutf8(std::string_view(name).substr(at));
      code = c.state == utf8state::valid ? unicodetocp437(c.ch) : -1;
      length = c.length;
    }
    if (code < 0) exact = false;
    out += code < 0 ? standin : static_cast<char>(code);
    at += length;
  }
  return out;
}

}  // namespace

void consolearguments(int count, char **args, charset set) {
  for (int i = 1; i < count; ++i) {
    std::string original = args[i];
    bool exact = true;
    std::string shown = toconsole(original, set, exact);
    // Never longer than the original: every character becomes one byte.
    std::memcpy(args[i], shown.c_str(), shown.size() + 1);
    if (!exact) inexactarguments().push_back({args[i], shown, original});
  }
}

std::string systemname(const char *name, charset set) {
  for (const inexactargument &arg : inexactarguments())
    if (arg.slot == name && arg.shown == name) return arg.original;
  std::string out;
  for (const char *p = name; *p; ++p) {
    unsigned char b = static_cast<unsigned char>(*p);
    int own = eightbit(set) ? bytefor(set, cp437tounicode(b)) : -1;
    if (b < 0x80) {
      out += *p;
    } else if (own >= 0) {
      out += static_cast<char>(own);
    } else {
      out += cp437utf8(b);  // no name of this set holds it: the likeliest other
    }
  }
  return out;
}

}  // namespace platform
