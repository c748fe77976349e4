// The virtual screen's text rules, taken in runs, against the same text
// taken a character at a time.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/screen.h"

namespace {

struct WindowCase {
  int left, top, right, bottom;
};

// Glyphs, the four controls, and bytes below 14 that are glyphs all the
// same, placed anywhere, so that runs end at every offset within a word.
std::string mixed_text(std::mt19937 &rng, std::size_t length) {
  static const char alphabet[] = {'a',    'b',    ' ',    '\x07', '\x08', '\n',  '\r',
                                  '\x01', '\x0b', '\x0c', '\x0e', '\xff', '\xb1'};
  std::uniform_int_distribution<std::size_t> glyphs(0, 2), any(0, sizeof alphabet - 1), kind(0, 3);
  std::string text;
  while (text.size() < length) text += alphabet[kind(rng) == 0 ? any(rng) : glyphs(rng)];
  return text;
}

TEST(Screen, PutstringDoesWhatWritecharDoesByteByByte) {
  const WindowCase windows[] = {
      {1, 1, 80, 25}, {2, 2, 79, 24}, {11, 7, 70, 20}, {5, 10, 8, 11}, {49, 12, 49, 12}};
  std::mt19937 rng(7);
  for (const WindowCase &w : windows)
    for (std::size_t length : {1u, 7u, 8u, 9u, 17u, 78u, 200u, 3000u}) {
      platform::Screen in_runs, by_byte;
      int bells_in_runs = 0, bells_by_byte = 0;
      in_runs.on_bell = [&] { ++bells_in_runs; };
      by_byte.on_bell = [&] { ++bells_by_byte; };
      for (platform::Screen *s : {&in_runs, &by_byte}) {
        platform::select_window(*s, w.left, w.top, w.right, w.bottom);
        platform::set_background_colour(*s, 1);
      }
      std::string text = mixed_text(rng, length);
      platform::put_string(in_runs, text);
      for (char c : text) platform::write_char(by_byte, static_cast<unsigned char>(c));
      SCOPED_TRACE("window " + std::to_string(w.left) + "," + std::to_string(w.top) + " length " +
                   std::to_string(length));
      EXPECT_TRUE(in_runs.cells == by_byte.cells);
      EXPECT_EQ(in_runs.x, by_byte.x);
      EXPECT_EQ(in_runs.y, by_byte.y);
      EXPECT_EQ(bells_in_runs, bells_by_byte);
    }
}

TEST(Screen, ClearwindowBlanksTheWindowAndNothingElseAtEveryWidth) {
  // Blanks go in four cells at a time: every width leaves a different rest.
  for (int left : {1, 2, 5}) {
    for (int right = left; right <= 80; ++right) {
      platform::Screen s;
      s.cells.fill(platform::Cell{'#', 0x4E});
      platform::select_window(s, left, 3, right, 5);
      platform::set_background_colour(s, 1);
      platform::set_foreground_colour(s, 15);
      platform::clear_window(s);
      bool cells_right = true;
      for (int row = 1; row <= platform::screen_rows; ++row)
        for (int col = 1; col <= platform::screen_cols; ++col) {
          bool inside = row >= 3 && row <= 5 && col >= left && col <= right;
          platform::Cell expected = inside ? platform::Cell{' ', 0x1F} : platform::Cell{'#', 0x4E};
          cells_right = cells_right && s.at(col, row) == expected;
        }
      EXPECT_TRUE(cells_right) << "window " << left << "-" << right;
      EXPECT_EQ(s.x, left);
      EXPECT_EQ(s.y, 3);
    }
  }
}

}  // namespace
