// Core layer: which rows and columns of the screen a smaller terminal shows.
#include "core/shownarea.h"

namespace platform {

namespace {

bool is_blank(unsigned char ch) { return ch == ' ' || ch == 0 || ch == 255; }

// The shades, box lines and blocks a frame is drawn with.
bool is_frame_glyph(unsigned char ch) { return ch >= 0xB0 && ch <= 0xDF; }

bool blank_cells(const Screen &s, int row, int from, int to) {
  for (int col = from; col <= to; ++col)
    if (!is_blank(s.at(col, row).ch)) return false;
  return true;
}

bool frame_row(const Screen &s, int row) {
  unsigned char ch = s.at(1, row).ch;
  if (!is_frame_glyph(ch)) return false;
  for (int col = 2; col <= screen_cols; ++col)
    if (s.at(col, row).ch != ch) return false;
  return true;
}

// Blank in every row shown, or one frame glyph where it is not blank.
bool column_is(const Screen &s, const ShownArea &area, int col, bool frame_allowed) {
  int glyph = -1;
  for (int row = 1; row <= screen_rows; ++row) {
    if (!area.rows[row - 1]) continue;
    unsigned char ch = s.at(col, row).ch;
    if (is_blank(ch)) continue;
    if (!frame_allowed || !is_frame_glyph(ch) || (glyph >= 0 && ch != glyph)) return false;
    glyph = ch;
  }
  return true;
}

void choose_rows(const Screen &s, int rows, ShownArea &area) {
  int left = screen_rows - rows;
  auto drop = [&](int row) {
    if (left == 0 || !area.rows[row - 1]) return;
    area.rows[row - 1] = false;
    --left;
  };
  // The cursor marks where the program works, even on a blank row; only
  // the page's blank row, where the page leaves it, may take it away.
  const int cursor = s.y;
  for (int row = screen_rows; row >= 1 && left > 0; --row)
    if (row != cursor && blank_cells(s, row, 1, screen_cols)) drop(row);
  for (int row = 1; row <= screen_rows && left > 0; ++row)
    if (row != cursor && frame_row(s, row)) drop(row);
  for (int row = screen_rows - 1; row >= 2 && left > 0; --row) {
    if (!area.rows[row - 1]) continue;
    if (!blank_cells(s, row, 2, screen_cols - 1)) break;
    drop(row);
  }
  // More than fits: the rows furthest from the cursor, as a window
  // scrolled to keep it in view would, and never the key row.
  for (int row = 1; row < cursor && left > 0; ++row) drop(row);
  for (int row = screen_rows - 1; row > cursor && left > 0; --row) drop(row);
}

void choose_columns(const Screen &s, int columns, ShownArea &area) {
  int left = screen_cols - columns;
  auto drop = [&](int col) {
    if (left == 0 || !area.cols[col - 1]) return;
    area.cols[col - 1] = false;
    --left;
  };
  for (int col = screen_cols; col >= 1 && left > 0 && column_is(s, area, col, false); --col)
    drop(col);
  for (int col : {screen_cols, 1})
    if (column_is(s, area, col, true)) drop(col);
  for (int col = screen_cols; col >= 1 && left > 0; --col)
    if (col != s.x) drop(col);
}

// The place in the window of `at` among the shown `flags`: the next one
// shown after it, else the last one before it.
template <std::size_t n>
int place_of(const std::array<bool, n> &flags, int at) {
  int place = 0, last = 0;
  for (int i = 1; i <= static_cast<int>(n); ++i) {
    if (!flags[i - 1]) continue;
    ++place;
    if (i >= at) return place;
    last = place;
  }
  return last;
}

}  // namespace

ShownArea choose_shown_area(const Screen &s, int columns, int rows) {
  ShownArea area;
  area.rows.fill(true);
  area.cols.fill(true);
  area.fits = columns >= least_columns && rows >= least_rows;
  if (!area.fits) return area;
  if (rows < screen_rows) choose_rows(s, rows, area);
  if (columns < screen_cols) choose_columns(s, columns, area);
  return area;
}

void take_shown_area(const Screen &all, const ShownArea &area, Screen &window) {
  window.cells = {};
  int to_row = 0;
  for (int row = 1; row <= screen_rows; ++row) {
    if (!area.rows[row - 1]) continue;
    ++to_row;
    int to_col = 0;
    for (int col = 1; col <= screen_cols; ++col)
      if (area.cols[col - 1]) window.at(++to_col, to_row) = all.at(col, row);
  }
  bool on_screen = all.x >= 1 && all.x <= screen_cols && all.y >= 1 && all.y <= screen_rows;
  window.x = on_screen ? place_of(area.cols, all.x) : all.x;
  window.y = on_screen ? place_of(area.rows, all.y) : all.y;
}

}  // namespace platform
