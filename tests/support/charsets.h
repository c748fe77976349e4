// The character sets a terminal may use, for the tests that go through
// every one of them: UTF-8, ASCII, and 8-bit sets whose characters come
// from the C library's conversion, as a locale of that set has them.
#pragma once
#include <clocale>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "terminal/localecharset.h"

namespace platform_test {

// The sets by the names their locales give them: ISO-8859-1 and -15 with
// C1 controls at 0x80-0x9F; ISO-8859-2, -5 and -7 with Czech, Cyrillic and
// Greek letters; KOI8-R and CP1251, which put lines and letters at
// 0x80-0x9F.
inline constexpr const char *all_sets[] = {"UTF-8",      "ISO-8859-1", "ISO-8859-15",
                                           "ISO-8859-2", "ISO-8859-5", "ISO-8859-7",
                                           "KOI8-R",     "CP1251",     "ASCII"};

// Makes `name` the terminal's set for what follows: an 8-bit set's
// characters are read through the C library's conversion, with the widths
// of C.UTF-8 (the locale every Debian system has), and handed to core.
inline platform::Charset use_set(std::string_view name) {
  if (name == "UTF-8") return platform::Charset::utf8;
  if (name == "ASCII") return platform::Charset::ascii;
  std::string codeset(name);
  const char *previous = std::setlocale(LC_CTYPE, nullptr);
  std::string restore = previous ? previous : "C";
  if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
    throw std::runtime_error(
        "the C.UTF-8 locale is missing: its widths measure the characters of " + codeset +
        " (package libc-bin)");
  platform::CharacterMap characters{};
  bool converted = platform::eight_bit_characters(codeset.c_str(), characters);
  std::setlocale(LC_CTYPE, restore.c_str());
  if (!converted)
    throw std::runtime_error("the C library cannot convert from " + codeset +
                             ": its gconv modules are missing (package libc6)");
  platform::use_eight_bit_set(characters);
  return platform::Charset::eight_bit;
}

}  // namespace platform_test
