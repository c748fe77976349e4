// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "core/cp437.h"

#include "core/charset.h"

namespace platform {

char32_t cp437_to_unicode(unsigned char byte) { return cp437_glyph(byte); }

std::string_view cp437_utf8(unsigned char byte) {
  return bytes_of(glyph_codes(Charset::utf8)[byte]);
}

int unicode_to_cp437(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<int>(ch);
  for (int i = 0; i < 128; ++i)
    if (cp437_high_glyphs[i] == ch) return 128 + i;
  return -1;
}

}  // namespace platform
