// Text from the print spooler: its bytes as the program's code page shows
// them.
#include "services/spooler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SpoolerText, HighBytesBecomeTheirGlyphsAndControlsStay) {
  EXPECT_EQ(platform::spooler_text(std::string("ab\r\n\f\x1b", 6)), std::string("ab\r\n\f\x1b", 6));
  EXPECT_EQ(platform::spooler_text("\xc9\xcd\xbb \x82t\xe9 \xb0\xdb"),
            "\u2554\u2550\u2557 \u00e9t\u0398 \u2591\u2588");
}

}  // namespace
