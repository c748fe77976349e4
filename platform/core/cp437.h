// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// Code page 437: the glyph of every byte, as Unicode and as UTF-8.
#pragma once
#include <string_view>

namespace platform {

char32_t cp437tounicode(unsigned char byte);
// The UTF-8 form of the byte's glyph (1-3 bytes). Never a control code.
std::string_view cp437utf8(unsigned char byte);
// The code page 437 byte that shows this character, or -1 when none does.
// Only printable characters are looked up: controls give -1.
int unicodetocp437(char32_t ch);

}  // namespace platform
