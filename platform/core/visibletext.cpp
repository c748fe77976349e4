// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "visibletext.h"

#include "cp437.h"
#include "utf8.h"

namespace platform {

namespace {

bool iseightbit(charset set) { return set == charset::latin1 || set == charset::latin9; }

// The character at the front of `text` in `set` and its length; not valid
// for a byte that is no character there (a C1 byte of an 8-bit set, a byte
// of broken UTF-8).
struct character {
  char32_t ch;
  std::size_t length;
  bool valid;
};

character characterat(std::string_view text, charset set) {
  auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) return {byte, 1, true};
  if (iseightbit(set)) {
    char32_t ch = characterof(set, byte);
    return {ch, 1, ch != 0};
  }
  utf8char c = decodeutf8(text);
  if (c.state != utf8state::valid) return {0, 1, false};
  return {c.ch, c.length, true};
}

void appendutf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A printable character in `to`: its own bytes where the set has it, else
// the glyph code page 437 shows it with, else '?'.
void appendprintable(std::string &out, char32_t ch, charset to) {
  if (to == charset::utf8) return appendutf8(out, ch);
  int own = bytefor(to, ch);
  if (own >= 0x20 && own != 0x7F && (own < 0x80 || own >= 0xA0)) {
    out += static_cast<char>(own);
    return;
  }
  int code = unicodetocp437(ch);
  out += code >= 0 ? bytesof(plainglyphcodes(to)[static_cast<unsigned char>(code)]) : "?";
}

}  // namespace

std::string visibletext(std::string_view text, charset from, charset to) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    character c = characterat(text, from);
    text.remove_prefix(c.length);
    if (!c.valid || (c.ch >= 0x80 && c.ch < 0xA0)) out += '?';
    else if (c.ch < 0x20 || c.ch == 0x7F) out += bytesof(plainglyphcodes(to)[c.ch]);
    else appendprintable(out, c.ch, to);
  }
  return out;
}

}  // namespace platform
