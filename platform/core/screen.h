// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// The virtual screen behind the console: cells, window, cursor, colour, and
// the character rules. Pure data, no terminal.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

constexpr int screencols = 80;
constexpr int screenrows = 25;

struct cell {
  unsigned char ch = ' ';
  unsigned char attr = 0x07;  // background << 4 | foreground
  bool operator==(const cell &) const = default;
};

struct screen {
  std::array<cell, screencols * screenrows> cells{};
  int left = 1, top = 1, right = screencols, bottom = screenrows;  // window
  int x = 1, y = 1;  // cursor, screen coordinates
  unsigned char attr = 0x07;
  std::function<void()> onbell;  // called for character 7

  cell &at(int col, int row) { return cells[(row - 1) * screencols + (col - 1)]; }
  const cell &at(int col, int row) const { return cells[(row - 1) * screencols + (col - 1)]; }
};

void setwindow(screen &s, int left, int top, int right, int bottom);
void setforeground(screen &s, int colour);
void setbackground(screen &s, int colour);
void clearwindow(screen &s);
void writechar(screen &s, unsigned char ch);
void putstring(screen &s, std::string_view text);
// Every byte as its glyph, the controls 7, 8, 10 and 13 too; wraps and
// scrolls as putstring does.
void putglyphs(screen &s, std::string_view text);

}  // namespace platform
