// The character sets a terminal may use, for the tests that go through
// every one of them, and their names for the tests' messages.
#pragma once
#include "core/charset.h"

namespace platform_test {

inline constexpr platform::Charset all_sets[] = {platform::Charset::utf8, platform::Charset::latin1,
                                                 platform::Charset::latin9,
                                                 platform::Charset::ascii};

inline const char *name_of(platform::Charset set) {
  switch (set) {
    case platform::Charset::utf8: return "UTF-8";
    case platform::Charset::latin1: return "ISO-8859-1";
    case platform::Charset::latin9: return "ISO-8859-15";
    case platform::Charset::ascii: return "ASCII";
  }
  return "?";
}

}  // namespace platform_test
