// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// UTF-8 decoding, one character at a time, for keys and for file names.
#pragma once
#include <cstddef>
#include <string_view>

namespace platform {

enum class Utf8State { valid, invalid, cut };

struct Utf8Char {
  Utf8State state = Utf8State::invalid;
  char32_t ch = 0;
  std::size_t length = 1;  // bytes taken: 1 unless valid
};

// The character at the front of `text`, which must not be empty: valid,
// with its length; cut when the text ends inside a character whose bytes
// so far are right; otherwise invalid. Overlong forms, surrogates and
// characters past U+10FFFF are invalid.
Utf8Char decode_utf8(std::string_view text);

}  // namespace platform
