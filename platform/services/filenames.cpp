// Services layer: text files, file names, the command interpreter and the printer, over the
// terminal. Command-line names into code page 437 and names back into the terminal's character set.
#include "services/filenames.h"

#include <cstring>
#include <vector>

#include "core/cp437.h"
#include "core/utf8.h"
#include "services/services_state.h"

namespace platform {

namespace {

constexpr char stand_in = '?';

// The code page 437 byte of the character at name[at] in an 8-bit set, -1
// when code page 437 has none; it takes one byte.
int eight_bit_code(Charset set, const std::string &name, std::size_t at) {
  char32_t ch = character_of(set, static_cast<unsigned char>(name[at]));
  return ch == 0 ? -1 : unicode_to_cp437(ch);
}

bool eight_bit(Charset set) { return set == Charset::eight_bit; }

// The code page 437 text of a name; `exact` is false when a stand-in took
// the place of something. In ASCII, bytes above 0x7F are taken as UTF-8,
// the likeliest thing they are.
std::string to_console(const std::string &name, Charset set, bool &exact) {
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
    if (eight_bit(set)) {
      code = eight_bit_code(set, name, at);
    } else {
      Utf8Char c = decode_utf8(std::string_view(name).substr(at));
      code = c.state == Utf8State::valid ? unicode_to_cp437(c.ch) : -1;
      length = c.length;
    }
    if (code < 0) exact = false;
    out += code < 0 ? stand_in : static_cast<char>(code);
    at += length;
  }
  return out;
}

}  // namespace

void console_arguments(int count, char **args, Charset set) {
  for (int i = 1; i < count; ++i) {
    std::string original = args[i];
    bool exact = true;
    std::string shown = to_console(original, set, exact);
    // Never longer than the original: every character becomes one byte.
    std::memcpy(args[i], shown.c_str(), shown.size() + 1);
    if (!exact) services_state.inexact_arguments.push_back({args[i], shown, original});
  }
}

std::string system_name(const char *name, Charset set) {
  for (const InexactArgument &arg : services_state.inexact_arguments)
    if (arg.slot == name && arg.shown == name) return arg.original;
  std::string out;
  for (const char *p = name; *p; ++p) {
    unsigned char b = static_cast<unsigned char>(*p);
    int own = eight_bit(set) ? byte_for(set, cp437_to_unicode(b)) : -1;
    if (b < 0x80) {
      out += *p;
    } else if (own >= 0) {
      out += static_cast<char>(own);
    } else {
      out += cp437_utf8(b);  // no name of this set holds it: the likeliest other
    }
  }
  return out;
}

}  // namespace platform
