// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "core/visibletext.h"

#include "core/cp437.h"
#include "core/utf8.h"

namespace platform {

namespace {

bool is_eight_bit(Charset set) { return set == Charset::eight_bit; }

// The character at the front of `text` in `set` and its length; not valid
// for a byte that is no character there (a C1 byte of an 8-bit set, a byte
// of broken UTF-8).
struct Character {
  char32_t ch;
  std::size_t length;
  bool valid;
};

Character character_at(std::string_view text, Charset set) {
  auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) return {byte, 1, true};
  if (is_eight_bit(set)) {
    char32_t ch = character_of(set, byte);
    return {ch, 1, ch != 0};
  }
  Utf8Char c = decode_utf8(text);
  if (c.state != Utf8State::valid) return {0, 1, false};
  return {c.ch, c.length, true};
}

void append_utf8(std::string &out, char32_t c) {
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
void append_printable(std::string &out, char32_t ch, Charset to) {
  if (to == Charset::utf8) return append_utf8(out, ch);
  int own = byte_for(to, ch);
  if (own >= 0x20 && own != 0x7F && (own < 0x80 || own >= 0xA0)) {
    out += static_cast<char>(own);
    return;
  }
  int code = unicode_to_cp437(ch);
  out += code >= 0 ? bytes_of(plain_glyph_codes(to)[static_cast<unsigned char>(code)]) : "?";
}

}  // namespace

std::string visible_text(std::string_view text, Charset from, Charset to) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Character c = character_at(text, from);
    text.remove_prefix(c.length);
    if (!c.valid || (c.ch >= 0x80 && c.ch < 0xA0))
      out += '?';
    else if (c.ch < 0x20 || c.ch == 0x7F)
      out += bytes_of(plain_glyph_codes(to)[c.ch]);
    else
      append_printable(out, c.ch, to);
  }
  return out;
}

}  // namespace platform
