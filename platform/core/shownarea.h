// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// Which of the virtual screen's rows and columns a terminal smaller than
// the screen shows. The programs draw 80x25 whatever the terminal; a
// terminal a few rows or columns short shows all of it that carries
// something, and leaves out the frame and the blanks.
#pragma once
#include <array>

#include "core/screen.h"

namespace platform {

// The smallest terminal every screen is shown on.
constexpr int least_columns = screen_cols - 2;
constexpr int least_rows = screen_rows - 2;

struct ShownArea {
  std::array<bool, screen_rows> rows{};  // rows[r - 1]: row r is shown
  std::array<bool, screen_cols> cols{};  // cols[c - 1]: column c is shown
  bool fits = false;                     // false: too small, nothing is shown
};

// The rows and columns of `s` that a terminal of `columns` x `rows` shows.
// Rows go first: a blank one, from the bottom up; a row of the frame (one
// glyph all across), from the top; the page's blank rows just above the
// bottom one, from there up; then, when the screen holds more than fits,
// rows above the cursor from the top and then below it from the bottom,
// never the cursor's row nor the bottom one, where the keys are. The
// cursor's row stays too when blank or of the frame, as the screen of a
// shell's message needs; only the page's blank rows may hide it. Columns
// go next, as the shown rows have them: blank ones from the right, then
// the frame's 80 and 1 (blank or one frame glyph all down), then the
// rightmost but the cursor's.
ShownArea choose_shown_area(const Screen &s, int columns, int rows);

// The rows and columns shown, packed into the top left of `window`, the
// rest blank; the cursor goes with its cell, or to the next cell shown
// when its row or column is not (below, or else above; to the right, or
// else to the left).
void take_shown_area(const Screen &all, const ShownArea &area, Screen &window);

}  // namespace platform
