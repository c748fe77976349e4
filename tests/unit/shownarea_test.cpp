// The rows and columns a terminal smaller than the screen shows: every row
// and column that carries something, without the frame and the blanks,
// and the cursor's row and the key row when more is on the screen than
// fits.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/shownarea.h"

using platform::Screen;
using platform::screen_cols;
using platform::screen_rows;

namespace {

constexpr unsigned char shade = 0xB1;

void put_at(Screen &s, int col, int row, std::string_view text) {
  for (char c : text) s.at(col++, row).ch = static_cast<unsigned char>(c);
}

// The page: a frame of shades round 22 lines and a blank row, the keys
// below, the cursor on the blank row as the page leaves it.
Screen page() {
  Screen s;
  for (int col = 1; col <= screen_cols; ++col) s.at(col, 1).ch = shade;
  for (int row = 2; row < screen_rows; ++row) s.at(1, row).ch = s.at(screen_cols, row).ch = shade;
  for (int row = 2; row <= 23; ++row) put_at(s, 2, row, "line " + std::to_string(row - 2));
  put_at(s, 4, screen_rows, "F1: Help        F2: Open        F5: Exit");
  s.x = 2;
  s.y = 24;
  return s;
}

// A panel over the page that fills its every row, the cursor at (x, y).
Screen filled_page(int x, int y) {
  Screen s = page();
  put_at(s, 2, 24, "the panel's last row");
  s.x = x;
  s.y = y;
  return s;
}

// A shell's message on a cleared screen.
Screen message() {
  Screen s;
  put_at(s, 1, 1, "/nonexistent/sh: not found");
  put_at(s, 1, 2, "Press any key");
  s.x = 14;
  s.y = 2;
  return s;
}

// Text from edge to edge on every row, no frame.
Screen edge_to_edge(int x, int y) {
  Screen s;
  for (int row = 1; row <= screen_rows; ++row) put_at(s, 1, row, std::string(screen_cols, 'x'));
  s.x = x;
  s.y = y;
  return s;
}

struct AreaCase {
  const char *what;
  Screen screen;
  int columns, rows;
  bool fits;
  std::vector<int> hidden_rows, hidden_cols;
};

std::vector<int> hidden(const auto &flags) {
  std::vector<int> out;
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (!flags[i]) out.push_back(static_cast<int>(i) + 1);
  return out;
}

TEST(ShownArea, EveryRowAndColumnThatCarriesSomethingIsShown) {
  Screen page_cursor_up = page();
  page_cursor_up.y = 1;
  const AreaCase cases[] = {
      {"the screen's size", page(), 80, 25, true, {}, {}},
      {"larger", page(), 120, 40, true, {}, {}},
      {"80x24: the frame's top row", page(), 80, 24, true, {1}, {}},
      {"80x24 with the cursor up there: the page's blank row",
       page_cursor_up,
       80,
       24,
       true,
       {24},
       {}},
      {"80x24, a message: the blank bottom row", message(), 80, 24, true, {25}, {}},
      {"80x23: the frame's top and the page's blank row", page(), 80, 23, true, {1, 24}, {}},
      {"80x23, a message: blank rows from the bottom", message(), 80, 23, true, {24, 25}, {}},
      {"80x23, a full panel: the row above the cursor",
       filled_page(30, 20),
       80,
       23,
       true,
       {1, 2},
       {}},
      {"80x23, a full panel, the cursor on top: the row above the keys",
       filled_page(30, 2),
       80,
       23,
       true,
       {1, 24},
       {}},
      {"79x25: the frame's column 80", page(), 79, 25, true, {}, {80}},
      {"78x24: the frame's column 80, then 1", page(), 78, 24, true, {1}, {1, 80}},
      {"78x23: both, and both rows", page(), 78, 23, true, {1, 24}, {1, 80}},
      {"78x25, a message: blank columns from the right", message(), 78, 25, true, {}, {79, 80}},
      {"78x25, text to both edges: the rightmost", edge_to_edge(5, 5), 78, 25, true, {}, {79, 80}},
      {"78x25, the cursor on the right edge stays",
       edge_to_edge(80, 5),
       78,
       25,
       true,
       {},
       {78, 79}},
      {"80x23, text everywhere: above the cursor", edge_to_edge(5, 10), 80, 23, true, {1, 2}, {}},
      {"77 columns", page(), 77, 25, false, {}, {}},
      {"22 rows", page(), 80, 22, false, {}, {}},
  };
  for (const AreaCase &c : cases) {
    platform::ShownArea area = platform::choose_shown_area(c.screen, c.columns, c.rows);
    EXPECT_EQ(area.fits, c.fits) << c.what;
    if (!c.fits) continue;
    EXPECT_EQ(hidden(area.rows), c.hidden_rows) << c.what;
    EXPECT_EQ(hidden(area.cols), c.hidden_cols) << c.what;
  }
}

TEST(ShownArea, TheWindowHoldsTheCellsShownAndTheCursorGoesWithThem) {
  // The cursor on the page's blank row, which is not shown: on the keys'
  // row, the next one shown, in the column one left of its own.
  Screen all = page();
  platform::ShownArea area = platform::choose_shown_area(all, 78, 23);
  Screen window;
  window.at(80, 25).ch = 'z';
  platform::take_shown_area(all, area, window);
  EXPECT_EQ(window.at(1, 1).ch, 'l') << "line 0, from (2, 2)";
  EXPECT_EQ(window.at(1, 22).ch, 'l') << "line 21, from (2, 23)";
  EXPECT_EQ(window.at(3, 23).ch, 'F') << "the keys, from (4, 25)";
  EXPECT_EQ(window.at(79, 1).ch, ' ') << "past the columns shown";
  EXPECT_EQ(window.at(80, 25).ch, ' ') << "past the rows shown";
  EXPECT_EQ(window.x, 1);
  EXPECT_EQ(window.y, 23);

  // A cursor past the last column shown goes back to it; one off the
  // screen stays off it.
  all = edge_to_edge(80, 5);
  all.at(80, 5).ch = 'r';
  platform::take_shown_area(all, platform::choose_shown_area(all, 78, 25), window);
  EXPECT_EQ(window.at(78, 5).ch, 'r');
  EXPECT_EQ(window.x, 78);
  all.x = 0;
  platform::take_shown_area(all, platform::choose_shown_area(all, 79, 24), window);
  EXPECT_EQ(window.x, 0);
}

}  // namespace
