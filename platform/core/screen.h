// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// The virtual screen behind the console: cells, window, cursor, colour, and
// the character rules. Pure data, no terminal.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

constexpr int screen_cols = 80;
constexpr int screen_rows = 25;

struct Cell {
  unsigned char ch = ' ';
  unsigned char attr = 0x07;  // background << 4 | foreground
  bool operator==(const Cell &) const = default;
};

struct Screen {
  std::array<Cell, screen_cols * screen_rows> cells{};
  int left = 1, top = 1, right = screen_cols, bottom = screen_rows;  // window
  int x = 1, y = 1;                                                  // cursor, screen coordinates
  unsigned char attr = 0x07;
  std::function<void()> on_bell;  // called for character 7

  Cell &at(int col, int row) { return cells[(row - 1) * screen_cols + (col - 1)]; }
  const Cell &at(int col, int row) const { return cells[(row - 1) * screen_cols + (col - 1)]; }
};

void select_window(Screen &s, int left, int top, int right, int bottom);
void set_foreground_colour(Screen &s, int colour);
void set_background_colour(Screen &s, int colour);
void clear_window(Screen &s);
void write_char(Screen &s, unsigned char ch);
void put_string(Screen &s, std::string_view text);
// Every byte as its glyph, the controls 7, 8, 10 and 13 too; wraps and
// scrolls as put_string does.
void put_glyphs(Screen &s, std::string_view text);

}  // namespace platform
