// The virtual screen's text rules, taken in runs, against the same text
// taken a character at a time.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/core/screen.h"

namespace {

struct windowcase {
  int left, top, right, bottom;
};

// Glyphs, the four controls, and bytes below 14 that are glyphs all the
// same, placed anywhere, so that runs end at every offset within a word.
std::string mixedtext(std::mt19937 &rng, std::size_t length) {
  static const char alphabet[] = {'a', 'b', ' ', '\x07', '\x08', '\n', '\r', '\x01', '\x0b', '\x0c', '\x0e', '\xff', '\xb1'};
  std::uniform_int_distribution<std::size_t> glyphs(0, 2), any(0, sizeof alphabet - 1), kind(0, 3);
  std::string text;
  while (text.size() < length) text += alphabet[kind(rng) == 0 ? any(rng) : glyphs(rng)];
  return text;
}

TEST(Screen, PutstringDoesWhatWritecharDoesByteByByte) {
  const windowcase windows[] = {{1, 1, 80, 25}, {2, 2, 79, 24}, {11, 7, 70, 20}, {5, 10, 8, 11}, {49, 12, 49, 12}};
  std::mt19937 rng(7);
  for (const windowcase &w : windows)
    for (std::size_t length : {1u, 7u, 8u, 9u, 17u, 78u, 200u, 3000u}) {
      platform::screen inruns, bybyte;
      int bellsinruns = 0, bellsbybyte = 0;
      inruns.onbell = [&] { ++bellsinruns; };
      bybyte.onbell = [&] { ++bellsbybyte; };
      for (platform::screen *s : {&inruns, &bybyte}) {
        platform::setwindow(*s, w.left, w.top, w.right, w.bottom);
        platform::setbackground(*s, 1);
      }
      std::string text = mixedtext(rng, length);
      platform::putstring(inruns, text);
      for (char c : text) platform::writechar(bybyte, static_cast<unsigned char>(c));
      SCOPED_TRACE("window " + std::to_string(w.left) + "," + std::to_string(w.top) + " length " +
                   std::to_string(length));
      EXPECT_TRUE(inruns.cells == bybyte.cells);
      EXPECT_EQ(inruns.x, bybyte.x);
      EXPECT_EQ(inruns.y, bybyte.y);
      EXPECT_EQ(bellsinruns, bellsbybyte);
    }
}

TEST(Screen, ClearwindowBlanksTheWindowAndNothingElseAtEveryWidth) {
  // Blanks go in four cells at a time: every width leaves a different rest.
  for (int left : {1, 2, 5}) {
    for (int right = left; right <= 80; ++right) {
      platform::screen s;
      s.cells.fill(platform::cell{'#', 0x4E});
      platform::setwindow(s, left, 3, right, 5);
      platform::setbackground(s, 1);
      platform::setforeground(s, 15);
      platform::clearwindow(s);
      bool cellsright = true;
      for (int row = 1; row <= platform::screenrows; ++row)
        for (int col = 1; col <= platform::screencols; ++col) {
          bool inside = row >= 3 && row <= 5 && col >= left && col <= right;
          platform::cell expected = inside ? platform::cell{' ', 0x1F} : platform::cell{'#', 0x4E};
          cellsright = cellsright && s.at(col, row) == expected;
        }
      EXPECT_TRUE(cellsright) << "window " << left << "-" << right;
      EXPECT_EQ(s.x, left);
      EXPECT_EQ(s.y, 3);
    }
  }
}

}  // namespace
