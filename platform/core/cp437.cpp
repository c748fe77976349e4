// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "cp437.h"

#include "charset.h"

namespace platform {

char32_t cp437tounicode(unsigned char byte) { return cp437glyph(byte); }

std::string_view cp437utf8(unsigned char byte) { return bytesof(glyphcodes(charset::utf8)[byte]); }

int unicodetocp437(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<int>(ch);
  for (int i = 0; i < 128; ++i)
    if (cp437highglyphs[i] == ch) return 128 + i;
  return -1;
}

}  // namespace platform
