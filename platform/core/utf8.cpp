// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "core/utf8.h"

namespace platform {

namespace {

// Bytes in the UTF-8 character `lead` begins; 0 when it begins none.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Whether `b` may follow `lead`: no overlong forms, surrogates, or
// characters past U+10FFFF.
bool continues(unsigned char lead, unsigned char b, std::size_t position) {
  unsigned char low = 0x80, high = 0xbf;
  if (position == 1 && lead == 0xe0) low = 0xa0;
  if (position == 1 && lead == 0xed) high = 0x9f;
  if (position == 1 && lead == 0xf0) low = 0x90;
  if (position == 1 && lead == 0xf4) high = 0x8f;
  return b >= low && b <= high;
}

}  // namespace

Utf8Char decode_utf8(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = utf8_length(lead);
  if (length == 0) return {};
  if (length == 1) return {Utf8State::valid, lead, 1};
  char32_t ch = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {Utf8State::cut, 0, 1};
    auto b = static_cast<unsigned char>(text[i]);
    if (!continues(lead, b, i)) return {};
    ch = ch << 6 | (b & 0x3f);
  }
  return {Utf8State::valid, ch, length};
}

}  // namespace platform
