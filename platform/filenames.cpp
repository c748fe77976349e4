// Command-line names into code page 437 and names back into the
// terminal's character set.
#include "filenames.h"

#include <cstring>
#include <vector>

#include "cp437.h"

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

std::size_t utf8length(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// The character at text[at], or -1 when no UTF-8 character starts there.
// `length` receives the bytes it takes.
long decodeutf8(const std::string &text, std::size_t at, std::size_t &length) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  length = utf8length(lead);
  if (length == 0 || at + length > text.size()) {
    length = 1;
    return -1;
  }
  long ch = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xc0) != 0x80) {
      length = 1;
      return -1;
    }
    ch = ch << 6 | (b & 0x3f);
  }
  // Overlong forms and surrogates are no characters.
  static constexpr long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (ch < least[length] || (ch >= 0xd800 && ch <= 0xdfff) || ch > 0x10ffff) {
    length = 1;
    return -1;
  }
  return ch;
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
      long ch = decodeutf8(name, at, length);
      code = ch < 0 ? -1 : unicodetocp437(static_cast<char32_t>(ch));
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
