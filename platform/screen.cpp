/*
 * Writes text into a grid of character cells, inside a window with inclusive bounds counted from
 * 1. Bytes pass from putstring to writechar, which moves the cursor and, through linefeed, scrolls
 * the window alone. New cells, blanks included, take the current attribute, so colours are set
 * first.
 */
#include "screen.h"

namespace platform {

void setwindow(screen &s, int left, int top, int right, int bottom) {
  bool fits = 1 <= left && left <= right && right <= screencols && 1 <= top && top <= bottom &&
              bottom <= screenrows;
  // Bounds that do not fit leave the old window and cursor untouched.
  if (!fits) return;
  s.left = left;
  s.top = top;
  s.right = right;
  s.bottom = bottom;
  s.x = left;
  s.y = top;
}

void setforeground(screen &s, int colour) {
  s.attr = static_cast<unsigned char>((s.attr & 0xF0) | (colour & 0x0F));
}

void setbackground(screen &s, int colour) {
  // Bit 7 always ends up clear: colour 12 becomes 4.
  s.attr = static_cast<unsigned char>((s.attr & 0x0F) | ((colour & 0x07) << 4));
}

static void blankrow(screen &s, int row) {
  for (int col = s.left; col <= s.right; ++col) s.at(col, row) = cell{' ', s.attr};
}

void clearwindow(screen &s) {
  for (int row = s.top; row <= s.bottom; ++row) blankrow(s, row);
  s.x = s.left;
  s.y = s.top;
}

static void scrollup(screen &s) {
  // Top down, so each row is copied before it is overwritten.
  for (int row = s.top; row < s.bottom; ++row)
    for (int col = s.left; col <= s.right; ++col) s.at(col, row) = s.at(col, row + 1);
  blankrow(s, s.bottom);
}

static void linefeed(screen &s) {
  if (s.y < s.bottom) {
    ++s.y;
  } else {
    scrollup(s);
  }
}

void writechar(screen &s, unsigned char ch) {
  switch (ch) {
    case 7:
      if (s.onbell) s.onbell();
      return;
    case 8:
      if (s.x > s.left) --s.x;
      return;
    case 10:
      linefeed(s);
      return;
    case 13:
      s.x = s.left;
      return;
    default:
      s.at(s.x, s.y) = cell{ch, s.attr};
      // Wraps at once: a character in the bottom right cell already scrolls the window.
      if (++s.x > s.right) {
        s.x = s.left;
        linefeed(s);
      }
  }
}

void putstring(screen &s, std::string_view text) {
  for (char c : text) writechar(s, static_cast<unsigned char>(c));
}

}  // namespace platform
