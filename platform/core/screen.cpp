// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "core/screen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace platform {

void select_window(Screen &s, int left, int top, int right, int bottom) {
  bool fits = 1 <= left && left <= right && right <= screen_cols && 1 <= top && top <= bottom &&
              bottom <= screen_rows;
  if (!fits) return;
  s.left = left;
  s.top = top;
  s.right = right;
  s.bottom = bottom;
  s.x = left;
  s.y = top;
}

void set_foreground_colour(Screen &s, int colour) {
  s.attr = static_cast<unsigned char>((s.attr & 0xF0) | (colour & 0x0F));
}

void set_background_colour(Screen &s, int colour) {
  s.attr = static_cast<unsigned char>((s.attr & 0x0F) | ((colour & 0x07) << 4));
}

// Four blank cells at a time, from one eight-byte pattern: filled with
// whole cells, the compiler builds each store up in memory first, and
// every clear of a page pays for that.
static void blank_row(Screen &s, int row) {
  Cell *first = &s.at(s.left, row);
  int width = s.right - s.left + 1;
  const Cell blank{' ', s.attr};
  const Cell four[4] = {blank, blank, blank, blank};
  static_assert(std::is_trivially_copyable_v<Cell> && sizeof four == sizeof(std::uint64_t));
  std::uint64_t pattern;
  std::memcpy(&pattern, four, sizeof pattern);
  int i = 0;
  for (; i + 4 <= width; i += 4)
    std::memcpy(static_cast<void *>(first + i), &pattern, sizeof pattern);
  for (; i < width; ++i) first[i] = blank;
}

void clear_window(Screen &s) {
  for (int row = s.top; row <= s.bottom; ++row) blank_row(s, row);
  s.x = s.left;
  s.y = s.top;
}

static void scroll_up(Screen &s) {
  for (int row = s.top; row < s.bottom; ++row)
    for (int col = s.left; col <= s.right; ++col) s.at(col, row) = s.at(col, row + 1);
  blank_row(s, s.bottom);
}

static void linefeed(Screen &s) {
  if (s.y < s.bottom) {
    ++s.y;
  } else {
    scroll_up(s);
  }
}

static void put_glyph(Screen &s, unsigned char ch) {
  s.at(s.x, s.y) = Cell{ch, s.attr};
  if (++s.x > s.right) {
    s.x = s.left;
    linefeed(s);
  }
}

void write_char(Screen &s, unsigned char ch) {
  switch (ch) {
    case 7:
      if (s.on_bell) s.on_bell();
      return;
    case 8:
      if (s.x > s.left) --s.x;
      return;
    case 10: linefeed(s); return;
    case 13: s.x = s.left; return;
    default: put_glyph(s, ch);
  }
}

static bool is_glyph(unsigned char ch) {
  return ch > 13 || (ch != 7 && ch != 8 && ch != 10 && ch != 13);
}

// Where the glyphs from `from` end, at `limit` at the latest. Eight bytes
// at a time while none of them is below 14, where the controls are.
static std::size_t glyph_send(std::string_view text, std::size_t from, std::size_t limit) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  std::size_t end = from;
  for (std::uint64_t w; end + sizeof w <= limit; end += sizeof w) {
    std::memcpy(&w, text.data() + end, sizeof w);
    if (((w - 14 * ones) & ~w & highs) != 0) break;  // some byte is below 14
  }
  while (end < limit && is_glyph(static_cast<unsigned char>(text[end]))) ++end;
  return end;
}

// Glyphs up to the window's right edge go in as a run: the programs write
// every page row this way, and a frame's text is most of its cost.
void put_string(Screen &s, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto ch = static_cast<unsigned char>(text[i]);
    if (!is_glyph(ch) || s.x > s.right) {
      write_char(s, ch);
      ++i;
      continue;
    }
    std::size_t room = static_cast<std::size_t>(s.right - s.x + 1);
    std::size_t end = glyph_send(text, i, i + std::min(room, text.size() - i));
    Cell *to = &s.at(s.x, s.y);
    for (std::size_t k = i; k < end; ++k) {
      to[k - i].ch = static_cast<unsigned char>(text[k]);
      to[k - i].attr = s.attr;
    }
    s.x += static_cast<int>(end - i);
    i = end;
    if (s.x > s.right) {
      s.x = s.left;
      linefeed(s);
    }
  }
}

void put_glyphs(Screen &s, std::string_view text) {
  for (char ch : text) put_glyph(s, static_cast<unsigned char>(ch));
}

}  // namespace platform
