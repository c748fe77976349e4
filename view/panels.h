// What the viewer's panels are drawn with: code page 437 glyphs and rows
// written as runs of exactly the window's width.
#pragma once
#include <string>

#include "platform/console.h"

constexpr char lightshade = '\xB0';
constexpr char mediumshade = '\xB1';
constexpr char singlehorizontal = '\xC4';
constexpr char doublevertical = '\xBA';
constexpr char topright = '\xBB';
constexpr char bottomright = '\xBC';
constexpr char bottomleft = '\xC8';
constexpr char topleft = '\xC9';
constexpr char doublehorizontal = '\xCD';

inline std::string repeated(char c, int count) {
  return std::string(static_cast<size_t>(count), c);
}

inline void writerow(const std::string &row) { cprintf("%s", row.c_str()); }

// The top and bottom rows of a double-lined box of the given inner width.
inline void boxtop(int width) { writerow(topleft + repeated(doublehorizontal, width) + topright); }
inline void boxbottom(int width) {
  writerow(bottomleft + repeated(doublehorizontal, width) + bottomright);
}
