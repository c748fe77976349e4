// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "core/renderer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/charset.h"
#include "core/shownarea.h"

namespace platform {

namespace {

// The screen's rows and columns the terminal shows: all, or the first ones
// on a smaller terminal, where the caller has put what it shows of them.
int rows_drawn(const RenderOptions &options) { return std::min(options.rows, screen_rows); }
int cols_drawn(const RenderOptions &options) { return std::min(options.columns, screen_cols); }

// Numbers go straight into the frame: a frame moves the cursor hundreds of
// times, and a string for each part of each way weighed cost more than
// the rest of the frame together.
int digits(int n) {
  int count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}

// Digit by digit: appending a short piece costs more than its bytes.
void append_number(std::string &out, int n) {
  if (n >= 10) append_number(out, n / 10);
  out += static_cast<char>('0' + n % 10);
}

// The control sequence introducer, ESC [.
void append_csi(std::string &out) {
  out += '\x1b';
  out += '[';
}

// DOS colour number to ANSI colour number (DOS counts blue as 1, ANSI red).
constexpr int ansi_order[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr unsigned vga_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void append_rgb(std::string &out, int selector, int colour) {
  unsigned rgb = vga_palette[colour];
  append_number(out, selector);
  out += ";2;";
  append_number(out, static_cast<int>(rgb >> 16));
  out += ';';
  append_number(out, static_cast<int>((rgb >> 8) & 0xFF));
  out += ';';
  append_number(out, static_cast<int>(rgb & 0xFF));
}

// Whether the attribute's foreground goes out as bold with a colour 0-7.
bool bold_for(int attr, const RenderOptions &options) {
  return options.bright_as_bold && !options.true_color && (attr & 0x08);
}

// The foreground as the terminal is told it: with bright as bold, the
// colour beside the bold.
int sent_foreground(int attr, const RenderOptions &options) {
  return options.bright_as_bold && !options.true_color ? attr & 0x07 : attr & 0x0F;
}

void append_foreground(std::string &out, int fg, const RenderOptions &options) {
  if (options.true_color) {
    append_rgb(out, 38, fg);
  } else if (options.bright_as_bold) {
    append_number(out, 30 + ansi_order[fg & 7]);
  } else {
    append_number(out, (fg & 8 ? 90 : 30) + ansi_order[fg & 7]);
  }
}

void append_background(std::string &out, int bg, const RenderOptions &options) {
  if (options.true_color) {
    append_rgb(out, 48, bg);
  } else {
    append_number(out, 40 + ansi_order[bg & 7]);
  }
}

void append_sgr(std::string &out, int attr, int previous, const RenderOptions &options) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  bool bold = bold_for(attr, options);
  // Bold ends with a reset, which every terminal knows (SGR 22 not all).
  if (previous >= 0 && bold_for(previous, options) && !bold) previous = -1;
  append_csi(out);
  if (previous < 0) {
    out += bold ? "0;1;" : "0;";
    append_foreground(out, fg, options);
    out += ';';
    append_background(out, bg, options);
    out += 'm';
    return;
  }
  bool new_fg = sent_foreground(previous, options) != sent_foreground(attr, options);
  bool new_bg = ((previous >> 4) & 0x07) != bg;
  if (bold && !bold_for(previous, options)) out += new_fg || new_bg ? "1;" : "1";
  if (new_fg) append_foreground(out, fg, options);
  if (new_fg && new_bg) out += ';';
  if (new_bg || (!new_fg && !bold)) append_background(out, bg, options);
  out += 'm';
}

// Printable ASCII is its own code in every set, and most of what a frame
// carries; with line drawing on, only its bytes below 0x5F are.
inline bool plain_ascii(unsigned char ch, const TermView &shown) {
  return ch >= 0x20 && ch < 0x7F && (ch < 0x5F || !shown.line_drawing);
}

// Whether the glyph shows as it is, in the set the terminal has now.
inline bool fits_now(const GlyphCode &g, const TermView &shown) {
  return g.set == GlyphSet::either || (g.set == GlyphSet::line_drawing) == shown.line_drawing;
}

// The glyph's bytes as they are, in whichever set the terminal has.
inline void append_as_is(std::string &out, const GlyphTable &codes, unsigned char ch) {
  if (ch >= 0x20 && ch < 0x7F) {
    out += static_cast<char>(ch);
  } else {
    out.append(codes[ch].bytes, codes[ch].length);
  }
}

// Switches the terminal's set first where the glyph needs the other one.
// A UTF-8 terminal never switches (`switching` false): most cells of a frame
// then cost no look at the set.
template <bool switching>
inline void append_glyph(std::string &out, TermView &shown, const GlyphTable &codes,
                         unsigned char ch) {
  if (switching && !plain_ascii(ch, shown) && !fits_now(codes[ch], shown)) {
    shown.line_drawing = !shown.line_drawing;
    out += shown.line_drawing ? line_drawing_on : line_drawing_off;
  }
  append_as_is(out, codes, ch);
}

// Leaves the terminal's set as ASCII, as between frames it always is.
void end_line_drawing(std::string &out, TermView &shown) {
  if (!shown.line_drawing) return;
  out += line_drawing_off;
  shown.line_drawing = false;
}

// ---- Cursor movement: the shortest of the ways a terminal offers ----

const Cell unknown_cell{0, 0xFF};  // a cell the terminal cannot be holding

std::size_t cell_index(int col, int row) {
  return static_cast<std::size_t>((row - 1) * screen_cols + (col - 1));
}

Cell &shown_at(TermView &shown, int col, int row) {
  return shown.cells[(row - 1) * screen_cols + (col - 1)];
}
const Cell &shown_at(const TermView &shown, int col, int row) {
  return shown.cells[(row - 1) * screen_cols + (col - 1)];
}

// A count parameter: 1 is the default and goes without saying.
int count_length(int n) { return n == 1 ? 0 : digits(n); }

void append_count(std::string &out, int n, char final) {
  append_csi(out);
  if (n != 1) append_number(out, n);
  out += final;
}

int cursor_position_length(int col, int row) {
  if (col == 1) return row == 1 ? 3 : 3 + digits(row);
  return 4 + digits(row) + digits(col);
}

void append_cursor_position(std::string &out, int col, int row) {
  append_csi(out);
  if (col == 1) {
    if (row != 1) append_number(out, row);
  } else {
    append_number(out, row);
    out += ';';
    append_number(out, col);
  }
  out += 'H';
}

// What the renderer draws and how its glyphs are sent.
struct Target {
  const Screen &next;
  const GlyphTable &codes;
};

// The ways are weighed by their lengths, in a fixed order, the first of
// the shortest winning; only the way chosen is written out.

// The length of the cells from..to-1 of a row written again as they are,
// where they already show the next screen in the colours and the set
// selected, so that only the cursor moves; -1 where they do not, or where
// they come to `bound` bytes or more, which could not win.
int rewritten_length(const Target &t, const TermView &shown, int row, int from, int to, int bound) {
  if (shown.attr < 0) return -1;
  int length = 0;
  for (int col = from; col < to; ++col) {
    const Cell &c = t.next.at(col, row);
    if (c.attr != shown.attr || !(shown_at(shown, col, row) == c)) return -1;
    if (!plain_ascii(c.ch, shown) && !fits_now(t.codes[c.ch], shown)) return -1;
    length += c.ch >= 0x20 && c.ch < 0x7F ? 1 : t.codes[c.ch].length;
    if (length >= bound) return -1;
  }
  return length > 0 ? length : -1;
}

void append_rewritten(std::string &out, const Target &t, int row, int from, int to) {
  for (int col = from; col < to; ++col) append_as_is(out, t.codes, t.next.at(col, row).ch);
}

// Along a row, from column x (0 when unknown) to col.
enum class AlongWay : unsigned char {
  none,
  return_only,
  column,
  return_forward,
  return_rewrite,
  forward,
  rewrite,
  backspaces,
  backward
};

struct AlongMove {
  int length;
  AlongWay way;
};

// Rightward from x to col: forward (CUF), or the cells on the way written
// again where that is shorter. Only a length below `limit` can win.
AlongMove rightward(const Target &t, const TermView &shown, int row, int x, int col, int limit) {
  int forward = 3 + count_length(col - x);
  int again = rewritten_length(t, shown, row, x, col, std::min(forward, limit));
  return again >= 0 ? AlongMove{again, AlongWay::rewrite} : AlongMove{forward, AlongWay::forward};
}

AlongMove along(const Target &t, const TermView &shown, int row, int x, int col) {
  if (x == col) return {0, AlongWay::none};
  AlongMove best =
      col == 1 ? AlongMove{1, AlongWay::return_only} : AlongMove{3 + digits(col), AlongWay::column};
  if (col > 1) {
    AlongMove r = rightward(t, shown, row, 1, col, best.length - 1);
    if (1 + r.length < best.length)
      best = {1 + r.length,
              r.way == AlongWay::rewrite ? AlongWay::return_rewrite : AlongWay::return_forward};
  }
  if (x > 0 && col > x) {
    AlongMove r = rightward(t, shown, row, x, col, best.length);
    if (r.length < best.length) best = r;
  }
  if (x > 0 && col < x) {
    if (x - col < best.length) best = {x - col, AlongWay::backspaces};
    if (3 + count_length(x - col) < best.length)
      best = {3 + count_length(x - col), AlongWay::backward};
  }
  return best;
}

void append_along(std::string &out, const Target &t, int row, int x, int col, AlongWay way) {
  switch (way) {
    case AlongWay::none: break;
    case AlongWay::return_only: out += '\r'; break;
    case AlongWay::column:
      append_csi(out);
      append_number(out, col);
      out += 'G';
      break;
    case AlongWay::return_forward:
      out += '\r';
      append_count(out, col - 1, 'C');
      break;
    case AlongWay::return_rewrite:
      out += '\r';
      append_rewritten(out, t, row, 1, col);
      break;
    case AlongWay::forward: append_count(out, col - x, 'C'); break;
    case AlongWay::rewrite: append_rewritten(out, t, row, x, col); break;
    case AlongWay::backspaces: out.append(static_cast<std::size_t>(x - col), '\b'); break;
    case AlongWay::backward: append_count(out, x - col, 'D'); break;
  }
}

// Between rows: one row down or up never reaches a margin (the region is
// the whole terminal, and no row drawn is below its last), so index, next
// line and reverse index only move the cursor there. Next line goes to
// the first column, and the move along the row starts there.
enum class RowWay : unsigned char { position, same_row, index, next_line, reverse_index, down, up };

// The bytes that move the cursor from x, y (0 when unknown) to col, row.
void append_movement(std::string &out, const Target &t, const TermView &shown, int x, int y,
                     int col, int row) {
  if (x == col && y == row) return;
  int best = cursor_position_length(col, row);
  RowWay way = RowWay::position;
  AlongMove from_x{}, from_first{};
  bool known_from_x = false;
  auto along_from_x = [&]() -> const AlongMove & {
    if (!known_from_x) from_x = along(t, shown, row, x, col);
    known_from_x = true;
    return from_x;
  };
  auto consider = [&](int length, RowWay w) {
    if (length < best) {
      best = length;
      way = w;
    }
  };
  if (y == row) consider(along_from_x().length, RowWay::same_row);
  if (y != 0 && y != row) {
    if (row == y + 1) {
      consider(2 + along_from_x().length, RowWay::index);
      from_first = along(t, shown, row, 1, col);
      consider(2 + from_first.length, RowWay::next_line);
    }
    if (row == y - 1) consider(2 + along_from_x().length, RowWay::reverse_index);
    if (x > 0)
      consider(3 + count_length(row > y ? row - y : y - row) + along_from_x().length,
               row > y ? RowWay::down : RowWay::up);
  }
  switch (way) {
    case RowWay::position: return append_cursor_position(out, col, row);
    case RowWay::same_row: break;
    case RowWay::index:
      out +=
          "\x1b"
          "D";
      break;
    case RowWay::next_line:
      out +=
          "\x1b"
          "E";
      return append_along(out, t, row, 1, col, from_first.way);
    case RowWay::reverse_index:
      out +=
          "\x1b"
          "M";
      break;
    case RowWay::down: append_count(out, row - y, 'B'); break;
    case RowWay::up: append_count(out, y - row, 'A'); break;
  }
  append_along(out, t, row, x, col, from_x.way);
}

void travel(std::string &out, const Target &t, TermView &shown, int col, int row) {
  append_movement(out, t, shown, shown.x, shown.y, col, row);
  shown.x = col;
  shown.y = row;
}

// Most cells of a frame follow the one before: that check stays inline.
inline void move_to(std::string &out, const Target &t, TermView &shown, int col, int row) {
  if (shown.x != col || shown.y != row) travel(out, t, shown, col, row);
}

[[gnu::noinline]] void change_colours(std::string &out, TermView &shown,
                                      const RenderOptions &options, int attr) {
  append_sgr(out, attr, shown.attr, options);
  shown.attr = attr;
}

// Most cells are in the colours of the one before: that check stays inline.
inline void select_colours(std::string &out, TermView &shown, const RenderOptions &options,
                           int attr) {
  if (attr != shown.attr) change_colours(out, shown, options, attr);
}

// ---- Rows ----

// Rows are compared by a hash first: most pairs differ, and the search
// for rows that moved compares every row with every other.
struct RowIndex {
  int rows = screen_rows;  // the rows drawn: the terminal's height, at most the screen's
  std::array<std::uint64_t, screen_rows + 1> next{}, shown{};  // by row, from 1
  // Pairs whose hashes agree, once compared cell by cell: 1 the same, -1
  // not. The search asks about the same pairs again and again.
  mutable std::array<std::array<signed char, screen_rows + 1>, screen_rows + 1> compared{};
  // What drawing next's row over shown's costs (see row_cost; 0 where they
  // match), plus one; 0 not yet counted. Every way of moving rows asks
  // about most of the same pairs.
  mutable std::array<std::array<std::int16_t, screen_rows + 1>, screen_rows + 1> costs{};
  // The same for a row that comes in blank, in the colours noted (-1 none).
  mutable std::array<std::int16_t, screen_rows + 1> incoming_costs{};
  mutable std::array<std::int16_t, screen_rows + 1> incoming_fills{};
  // Shown's rows by their hashes, in a small open-addressed table: a bit
  // for each row with the hash, no bits in an empty slot.
  static constexpr int slots = 64;
  std::array<std::uint64_t, slots> slot_hashes{};
  std::array<std::uint32_t, slots> slot_rows{};
};

int slot_of(std::uint64_t hash) { return static_cast<int>(hash >> 58); }

void add_shown_row(RowIndex &index, int row) {
  std::uint64_t hash = index.shown[row];
  int slot = slot_of(hash);
  while (index.slot_rows[slot] != 0 && index.slot_hashes[slot] != hash)
    slot = (slot + 1) % RowIndex::slots;
  index.slot_hashes[slot] = hash;
  index.slot_rows[slot] |= 1u << row;
}

// The rows of shown whose hash is `hash`, a bit each.
std::uint32_t shown_rows_with(const RowIndex &index, std::uint64_t hash) {
  for (int slot = slot_of(hash); index.slot_rows[slot] != 0; slot = (slot + 1) % RowIndex::slots)
    if (index.slot_hashes[slot] == hash) return index.slot_rows[slot];
  return 0;
}

// Eight bytes at a time, a row of 160 bytes in four lanes that do not wait
// on each other, mixed together at the end. Rows whose hashes agree are
// compared cell by cell, so the hash only has to tell most rows apart:
// each step is a bijection of the lane, so rows that differ in one word
// never collide.
std::uint64_t hash_row(const Cell *row) {
  constexpr std::size_t lanes = 4;
  constexpr std::size_t words = screen_cols * sizeof(Cell) / sizeof(std::uint64_t);
  static_assert(words % lanes == 0, "a row splits evenly into the lanes");
  std::uint64_t h[lanes] = {1469598103934665603ull, 0x243F6A8885A308D3ull, 0x13198A2E03707344ull,
                            0xA4093822299F31D0ull};
  const auto *bytes = reinterpret_cast<const unsigned char *>(row);
  for (std::size_t i = 0; i < words; i += lanes)
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      std::uint64_t w;
      std::memcpy(&w, bytes + (i + lane) * sizeof w, sizeof w);
      h[lane] = (h[lane] ^ w) * 0x9E3779B97F4A7C15ull;
    }
  std::uint64_t mixed = h[0];
  for (std::size_t lane = 1; lane < lanes; ++lane) {
    mixed = (mixed ^ h[lane]) * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 29;
  }
  return mixed;
}

const Cell *row_of(const Screen &s, int row) { return &s.at(1, row); }
const Cell *row_of(const TermView &shown, int row) { return &shown_at(shown, 1, row); }

bool same_cells(const Cell *a, const Cell *b) {
  static_assert(sizeof(Cell) == 2, "cells compare as bytes");
  return std::memcmp(a, b, screen_cols * sizeof(Cell)) == 0;
}

RowIndex index_rows(const Screen &next, const TermView &shown, int rows) {
  RowIndex index;
  index.rows = rows;
  for (int row = 1; row <= rows; ++row) {
    index.next[row] = hash_row(row_of(next, row));
    index.shown[row] = hash_row(row_of(shown, row));
    add_shown_row(index, row);
  }
  return index;
}

bool rows_match(const RowIndex &index, const Screen &next, int next_row, const TermView &shown,
                int shown_row) {
  if (index.next[next_row] != index.shown[shown_row]) return false;
  signed char &verdict = index.compared[next_row][shown_row];
  if (verdict == 0) verdict = same_cells(row_of(next, next_row), row_of(shown, shown_row)) ? 1 : -1;
  return verdict > 0;
}

// ---- Cells ----

struct Frame {  // one frame being built
  const Screen &next;
  Target to;
  TermView &shown;
  const RenderOptions &options;
  std::string &out;  // the frame's bytes so far, which this part extends
  // Autowrap is on while a full redraw writes whole rows: the glyph after
  // the last column then lands at the start of the next row by itself.
  bool chaining = false;
  // The last column was just written with autowrap on: the next glyph goes
  // to the next row, and the cursor still counts as on the last column.
  bool wrap_pending = false;
};

// Carriage return settles a pending wrap the same way on every terminal,
// where the relative moves and backspace do not. Where autowrap may have
// wrapped at once instead, the row is not known either: the next move goes
// by position.
void settle_wrap(Frame &f) {
  if (!f.wrap_pending) return;
  f.wrap_pending = false;
  if (f.options.autowrap_stays) {
    f.shown.x = f.shown.y = 0;
    return;
  }
  f.out += '\r';
  f.shown.x = 1;
}

// The glyph after a row's last column goes out as it is when autowrap
// carries the cursor there and no colour or set needs selecting on the way.
bool chains_to(const Frame &f, const Cell &c, int col, int row) {
  return f.wrap_pending && col == 1 && row == f.shown.y + 1 && c.attr == f.shown.attr &&
         (plain_ascii(c.ch, f.shown) || fits_now(f.to.codes[c.ch], f.shown));
}

void write_glyph(Frame &f, int col, int row) {
  const Cell &c = f.next.at(col, row);
  select_colours(f.out, f.shown, f.options, c.attr);
  append_glyph<true>(f.out, f.shown, f.to.codes, c.ch);
  shown_at(f.shown, col, row) = c;
  f.shown.erased.reset(cell_index(col, row));
}

// The terminal's last cell, where autowrap cannot be turned off: its glyph
// is written one cell to the left and pushed into place by inserting a cell
// before it, and the cell to the left is written again. Without a way to
// insert the cell is left as it is.
void put_last_cell(Frame &f, int col, int row) {
  if (!f.options.insert_characters) {
    shown_at(f.shown, col, row) = f.next.at(col, row);
    return;
  }
  settle_wrap(f);
  move_to(f.out, f.to, f.shown, col - 1, row);
  write_glyph(f, col, row);
  f.out += "\b\x1b[@";
  write_glyph(f, col - 1, row);
  f.shown.x = col;
  f.shown.y = row;
}

bool is_last_cell(const Frame &f, int col, int row) {
  return f.options.autowrap_stays && col == f.options.columns && row == f.options.rows;
}

// Where the cursor is once a glyph went to `col`. With autowrap off it
// stays on the terminal's last column; on a wider terminal it goes on past
// column 80, where it is not followed.
void past_glyph(Frame &f, int col) {
  const int last = cols_drawn(f.options);
  f.shown.x = col < last ? col + 1 : col;
  if (col < last) return;
  if (f.options.columns > screen_cols) {
    f.shown.x = 0;
  } else if (f.chaining) {
    f.wrap_pending = true;
  } else if (f.options.autowrap_stays) {
    f.shown.x = f.shown.y = 0;
  }
}

// The bytes of ESC [ n b, which repeats a glyph n times; 0 for none.
int repeat_bytes(int n) { return n == 0 ? 0 : 3 + count_length(n); }

template <bool switching>
[[gnu::always_inline]] inline void put_cell(Frame &f, int col, int row) {
  if (is_last_cell(f, col, row)) return put_last_cell(f, col, row);
  const Cell &c = f.next.at(col, row);
  if (chains_to(f, c, col, row)) {
    f.wrap_pending = false;
    f.shown.x = col;
    f.shown.y = row;
  } else {
    settle_wrap(f);
    move_to(f.out, f.to, f.shown, col, row);
    select_colours(f.out, f.shown, f.options, c.attr);
  }
  append_glyph<switching>(f.out, f.shown, f.to.codes, c.ch);
  shown_at(f.shown, col, row) = c;
  f.shown.erased.reset(cell_index(col, row));
  past_glyph(f, col);
}

// Whether REP may repeat the glyph: as curses uses the entry's rep, only
// off UTF-8 and for a glyph sent as one byte below 0x80 (line drawing
// too). Terminals that take an entry with rep without knowing REP all
// through show nothing amiss to programs that use it so, and get nothing
// else: mosh (whose TERM is xterm's) and GNU screen given TERM=xterm
// repeat nothing, tmux nothing after a glyph of more bytes.
bool repeatable(const Frame &f, unsigned char ch) {
  if (f.options.characters == Charset::utf8) return false;
  if (ch >= 0x20 && ch < 0x7F) return true;
  auto byte = static_cast<unsigned char>(f.to.codes[ch].bytes[0]);
  return f.to.codes[ch].length == 1 && byte >= 0x20 && byte < 0x7F;
}

// Where the terminal repeats the glyph just written (REP), the cells after
// `col` that hold the same glyph in the same colours, each differing from
// what the terminal shows, may follow as a count: when that is shorter than
// their glyphs. The run stops at `to`, within the row, so that it never
// wraps, and before the terminal's last cell, which is written its own way.
// The run's last column; `col` for none worth a count.
int repeatable_run(const Frame &f, int row, int col, int to) {
  if (!f.options.repeat_glyphs) return col;
  const Cell &c = f.next.at(col, row);
  if (!repeatable(f, c.ch)) return col;
  int end = col;
  while (end < to && f.next.at(end + 1, row) == c && !(shown_at(f.shown, end + 1, row) == c) &&
         !is_last_cell(f, end + 1, row))
    ++end;
  return repeat_bytes(end - col) < end - col ? end : col;
}

// Straight after the glyph at `col`, whose bytes were the last sent: REP
// repeats only a glyph, never what follows a control or a set's switch.
void repeat_glyph(Frame &f, int row, int col, int end) {
  append_count(f.out, end - col, 'b');
  for (int at = col + 1; at <= end; ++at) {
    shown_at(f.shown, at, row) = f.next.at(col, row);
    f.shown.erased.reset(cell_index(at, row));
  }
  past_glyph(f, end);
}

// Where the terminal erases in the selected background, a run of blanks
// that differ goes out as one erase (ECH) when that is shorter than the
// blanks, counting the move past the run that the erase, which leaves the
// cursor where it is, may need. The run's last column, or col - 1 for none;
// `bytes` what the erase and the move take.
[[gnu::noinline]] int erasable_blanks(const Frame &f, int row, int col, int to, int &bytes) {
  const Cell &blank = f.next.at(col, row);
  int end = col, differing = 1;
  while (end < to && f.next.at(end + 1, row) == blank) {
    ++end;
    differing += !(shown_at(f.shown, end, row) == blank);
  }
  int n = end - col + 1;
  int erase = 3 + count_length(n);         // ESC [ n X
  if (erase >= differing) return col - 1;  // most runs: a blank between words
  bool more = false;
  for (int after = end + 1; after <= to && !more; ++after)
    more = !(shown_at(f.shown, after, row) == f.next.at(after, row));
  bytes = erase + (more ? 4 : 0);
  return bytes < differing ? end : col - 1;
}

// Most cells are no blank, or the terminal does not erase: that check
// stays inline.
inline int erasable_run(const Frame &f, int row, int col, int to, int &bytes) {
  if (!f.options.background_erase || f.next.at(col, row).ch != ' ') return col - 1;
  return erasable_blanks(f, row, col, to, bytes);
}

void erase_cells(Frame &f, int row, int from, int to) {
  settle_wrap(f);
  move_to(f.out, f.to, f.shown, from, row);
  select_colours(f.out, f.shown, f.options, f.next.at(from, row).attr);
  append_count(f.out, to - from + 1, 'X');
  for (int col = from; col <= to; ++col) {
    shown_at(f.shown, col, row) = f.next.at(col, row);
    f.shown.erased.set(cell_index(col, row));
  }
}

// How many unchanged cells from the cursor's, at col, lie before a changed
// one no more than 3 columns on, each a one-byte glyph in the colours
// selected: writing them again costs no more than the shortest move there,
// which the move search would pick after weighing every other. 0 when not.
int rewrite_before_change(const Frame &f, int col, int row, int to) {
  if (f.shown.x != col || f.shown.y != row || f.wrap_pending) return 0;
  for (int gap = 0; gap <= 3 && col + gap <= to; ++gap) {
    const Cell &c = f.next.at(col + gap, row);
    if (!(shown_at(f.shown, col + gap, row) == c)) return gap;
    if (gap == 3 || c.attr != f.shown.attr || c.ch < 0x20 || c.ch > 0x7e) return 0;
  }
  return 0;
}

// From the cursor's cell on, the cells that differ and go out as one byte
// each with nothing before them: in the colours selected, short of the
// last column (where the wrap is) and of a run of three cells or more
// alike (where blanks could be worth erasing, and runs repeating). put_cell
// would write each just so; most of a page's cells are such. They are
// written in one pass; the last of them is returned, col - 1 for none.
int write_plain(Frame &f, int row, int col, int to) {
  if (f.shown.x != col || f.shown.y != row || f.wrap_pending || f.shown.attr < 0) return col - 1;
  int last = std::min(to, cols_drawn(f.options) - 1);
  if (f.options.autowrap_stays) last = std::min(last, f.options.columns - 1);
  if (last < col) return col - 1;
  const Cell *want = row_of(f.next, row), *has = row_of(f.shown, row);
  const unsigned char attr = static_cast<unsigned char>(f.shown.attr);
  std::size_t at = f.out.size();
  f.out.resize(at + static_cast<std::size_t>(last - col + 1));
  char *bytes = f.out.data() + at;
  int end = col - 1;
  // A run of three alike from `column`.
  auto run_at = [&](int column) {
    return column + 1 < to && want[column] == want[column - 1] &&
           want[column + 1] == want[column - 1];
  };
  for (int column = col; column <= last; ++column) {
    const Cell c = want[column - 1];
    if (c == has[column - 1]) {
      // Unchanged cells before a change no more than 3 columns on are
      // written again, as draw_cells does (see rewrite_before_change).
      int again = 0;
      for (int gap = 0; gap <= 3 && column + gap <= to; ++gap) {
        const Cell &d = want[column + gap - 1];
        if (!(d == has[column + gap - 1])) {
          again = gap;
          break;
        }
        if (gap == 3 || d.attr != attr || d.ch < 0x20 || d.ch > 0x7e || run_at(column + gap)) break;
      }
      if (again == 0 || column + again - 1 > last) break;
      for (int k = column; k < column + again; ++k) *bytes++ = static_cast<char>(want[k - 1].ch);
      end = column = column + again - 1;
      continue;
    }
    if (c.attr != attr || c.ch < 0x20 || c.ch >= 0x7F || run_at(column)) break;
    *bytes++ = static_cast<char>(c.ch);
    end = column;
  }
  std::size_t n = static_cast<std::size_t>(end - col + 1);
  f.out.resize(at + n);
  if (n == 0) return end;
  std::copy_n(want + (col - 1), n, &shown_at(f.shown, col, row));
  std::fill_n(&f.shown.erased.flags[cell_index(col, row)], n, false);
  f.shown.x = end + 1;
  return end;
}

template <bool switching>
void draw_cells_in(Frame &f, int row, int from, int to) {
  for (int col = from; col <= to; ++col) {
    if (shown_at(f.shown, col, row) == f.next.at(col, row)) {
      // Where the character set switches, a rewritten cell may cost a switch.
      int again = switching ? 0 : rewrite_before_change(f, col, row, to);
      if (again == 0) continue;
      for (; again > 0; --again, ++col) put_cell<switching>(f, col, row);
    }
    if (!switching) {
      int end = write_plain(f, row, col, to);
      if (end >= col) {
        col = end;
        continue;
      }
    }
    // Blanks repeated leave the cursor past them, where an erase leaves it
    // at their start: within a row, that saves the move on.
    int erasing = 0, end = erasable_run(f, row, col, to, erasing);
    // UTF-8 (`switching` false) never repeats: its loop does not look.
    int repeated = switching ? repeatable_run(f, row, col, to) : col;
    if (end >= col && !(repeated == end && 1 + repeat_bytes(repeated - col) < erasing)) {
      erase_cells(f, row, col, end);
      col = end;
    } else {
      put_cell<switching>(f, col, row);
      if (repeated > col) repeat_glyph(f, row, col, repeated);
      col = repeated;
    }
  }
}

// Kept apart, so that the UTF-8 loop stays as small as it was.
[[gnu::noinline]] void draw_cells_switching(Frame &f, int row, int from, int to) {
  draw_cells_in<true>(f, row, from, to);
}

void draw_cells(Frame &f, int row, int from, int to) {
  if (f.options.characters == Charset::utf8) {
    draw_cells_in<false>(f, row, from, to);
  } else {
    draw_cells_switching(f, row, from, to);
  }
}

void draw_row_in_order(Frame &f, int row, bool first_column_last) {
  const int last = cols_drawn(f.options);
  if (!first_column_last) return draw_cells(f, row, 1, last);
  draw_cells(f, row, 2, last);
  draw_cells(f, row, 1, 1);
}

// What drawing a row changes besides the row's cells, which end up the same
// whichever way the row is drawn.
struct RowStart {
  std::array<Cell, screen_cols> cells;
  std::array<bool, screen_cols> erased;
  int attr, x, y;
  bool wrap_pending, line_drawing;
};

RowStart note_start(const Frame &f, int row) {
  RowStart r{{}, {}, f.shown.attr, f.shown.x, f.shown.y, f.wrap_pending, f.shown.line_drawing};
  std::copy_n(row_of(f.shown, row), screen_cols, r.cells.begin());
  std::copy_n(f.shown.erased.row(row), screen_cols, r.erased.begin());
  return r;
}

void back_to_start(Frame &f, int row, const RowStart &r) {
  std::copy(r.cells.begin(), r.cells.end(), &shown_at(f.shown, 1, row));
  std::copy(r.erased.begin(), r.erased.end(), f.shown.erased.row(row));
  f.shown.attr = r.attr;
  f.shown.x = r.x;
  f.shown.y = r.y;
  f.wrap_pending = r.wrap_pending;
  f.shown.line_drawing = r.line_drawing;
}

// A row whose first column changed may be cheaper drawn from its second
// column on, coming back to the first with a carriage return: frames and
// borders change at both ends of a row. Both ways are tried on the row
// alone; the frame keeps the shorter.
void draw_row(Frame &f, int row) {
  if (same_cells(row_of(f.next, row), row_of(f.shown, row))) return;
  if (shown_at(f.shown, 1, row) == f.next.at(1, row) || chains_to(f, f.next.at(1, row), 1, row))
    return draw_row_in_order(f, row, false);
  RowStart start = note_start(f, row);
  std::size_t begin = f.out.size();
  draw_row_in_order(f, row, false);
  std::string in_order = f.out.substr(begin);
  RowStart after_in_order = note_start(f, row);
  f.out.resize(begin);
  back_to_start(f, row, start);
  draw_row_in_order(f, row, true);
  if (f.out.size() - begin < in_order.size()) return;
  f.out.replace(begin, std::string::npos, in_order);
  back_to_start(f, row, after_in_order);
}

void draw_difference(std::string &out, const Screen &next, TermView &shown,
                     const RenderOptions &options, bool chaining) {
  Frame f{next, Target{next, glyph_codes(options.characters)}, shown, options, out, chaining,
          false};
  if (chaining) f.out += "\x1b[?7h";
  // A terminal narrower than the screen has no cells past its edge: they
  // count as showing what the screen holds there, and are never written.
  for (int row = 1, from = cols_drawn(options) + 1; from <= screen_cols && row <= screen_rows;
       ++row) {
    std::copy(&next.at(from, row), &next.at(screen_cols, row) + 1, &shown_at(shown, from, row));
    std::fill_n(shown.erased.row(row) + from - 1, screen_cols - from + 1, false);
  }
  for (int row = 1; row <= rows_drawn(options); ++row) draw_row(f, row);
  settle_wrap(f);
  if (chaining) f.out += "\x1b[?7l";
  f.chaining = false;
  // The cursor shows the foreground of the cell under it, which an erase
  // leaves to the terminal: that cell is written.
  bool on_cell = next.x >= 1 && next.x <= screen_cols && next.y >= 1 && next.y <= screen_rows;
  if (on_cell && shown.erased.test(cell_index(next.x, next.y))) {
    put_cell<true>(f, next.x, next.y);
    settle_wrap(f);
  }
  end_line_drawing(f.out, shown);
  move_to(f.out, f.to, shown, next.x, next.y);
}

// ---- Rows moved as a block ----

// Rows top..bottom move up by `amount` rows (down when it is negative); the
// rows left behind at the other end come in blank.
struct RowShift {
  int top, bottom, amount;
};

struct ShiftRun {
  int first = 0, last = 0, amount = 0, gain = 0;  // next's rows first..last are shown's + amount
};

// The rows that next shows `amount` rows from where the terminal has them,
// as the run that saves most rows from being redrawn.
ShiftRun best_run(const RowIndex &index, const Screen &next, const TermView &shown, int amount) {
  ShiftRun best, current;
  for (int row = 1; row <= index.rows; ++row) {
    int from = row + amount;
    if (from < 1 || from > index.rows || !rows_match(index, next, row, shown, from)) {
      current = ShiftRun{};
      continue;
    }
    if (current.amount == 0) current = ShiftRun{row, row, amount, 0};
    current.last = row;
    if (!rows_match(index, next, row, shown, row)) ++current.gain;
    if (current.gain > best.gain) best = current;
  }
  return best;
}

// The amounts that could save a row: a row of next that the terminal
// shows elsewhere but not in place. Indexed by amount + screen_rows.
std::array<bool, 2 * screen_rows + 1> promising_amounts(const RowIndex &index, const Screen &next,
                                                        const TermView &shown) {
  std::array<bool, 2 * screen_rows + 1> promising{};
  for (int row = 1; row <= index.rows; ++row) {
    if (rows_match(index, next, row, shown, row)) continue;
    for (std::uint32_t rows = shown_rows_with(index, index.next[row]); rows != 0; rows &= rows - 1)
      promising[std::countr_zero(rows) - row + screen_rows] = true;
  }
  return promising;
}

// Only the amounts that could gain are searched: any other gives a run of
// no gain, which is never chosen.
ShiftRun likeliest_shift(const RowIndex &index, const Screen &next, const TermView &shown) {
  std::array<bool, 2 *screen_rows + 1> promising = promising_amounts(index, next, shown);
  ShiftRun best;
  for (int distance = 1; distance < screen_rows; ++distance)
    for (int amount : {distance, -distance}) {
      if (!promising[amount + screen_rows]) continue;
      ShiftRun run = best_run(index, next, shown, amount);
      if (run.gain > best.gain) best = run;
    }
  return best;
}

// Regions around the run, a row larger at either end, since the rows
// beyond it may suit the rows that come in better than blanks do.
struct ShiftList {
  std::array<RowShift, 4> shifts;
  int count = 0;
  void push_back(const RowShift &s) { shifts[static_cast<std::size_t>(count++)] = s; }
  const RowShift *begin() const { return shifts.data(); }
  const RowShift *end() const { return shifts.data() + count; }
};

ShiftList shift_candidates(const RowIndex &index, const Screen &next, const TermView &shown) {
  ShiftList out;
  ShiftRun run = likeliest_shift(index, next, shown);
  if (run.gain == 0) return out;
  int k = run.amount > 0 ? run.amount : -run.amount;
  int top = run.amount > 0 ? run.first : run.first - k;
  int bottom = run.amount > 0 ? run.last + k : run.last;
  for (int extra_top = 0; extra_top <= 1 && top - extra_top >= 1; ++extra_top)
    for (int extra_bottom = 0; extra_bottom <= 1 && bottom + extra_bottom <= index.rows;
         ++extra_bottom)
      out.push_back(RowShift{top - extra_top, bottom + extra_bottom, run.amount});
  return out;
}

// The row of the terminal that shows `row` once `s` has moved its rows;
// 0 for a row the move brings in, whose contents are unknown.
int source_row(const RowShift &s, int row) {
  if (row < s.top || row > s.bottom) return row;
  int from = row + s.amount;
  return from >= s.top && from <= s.bottom ? from : 0;
}

// Rows are taken in the order that reads each before it is overwritten.
// The rows that come in are blanks in `fill`, or unknown where it is -1.
void move_shown_rows(TermView &shown, const RowShift &s, int fill) {
  bool up = s.amount > 0;
  for (int i = 0; i <= s.bottom - s.top; ++i) {
    int row = up ? s.top + i : s.bottom - i;
    int from = source_row(s, row);
    Cell *to = &shown_at(shown, 1, row);
    if (from > 0) {
      std::memcpy(to, row_of(shown, from), screen_cols * sizeof(Cell));
      std::memcpy(shown.erased.row(row), shown.erased.row(from), screen_cols * sizeof(bool));
    } else {
      std::fill(to, to + screen_cols,
                fill >= 0 ? Cell{' ', static_cast<unsigned char>(fill)} : unknown_cell);
      std::fill_n(shown.erased.row(row), screen_cols, fill >= 0);
    }
  }
}

// The colours of most blanks in the rows counted, the lowest of equals,
// kept as the rows are counted rather than searched for at the end.
struct BlankCount {
  std::array<std::uint16_t, 256> counts{};
  int commonest = 0;

  void add_row(const Screen &next, int row) {
    for (const Cell *c = row_of(next, row), *end = c + screen_cols; c != end; ++c) {
      if (c->ch != ' ') continue;
      int n = ++counts[c->attr];
      if (n > counts[commonest] || (n == counts[commonest] && c->attr < commonest))
        commonest = c->attr;
    }
  }
  int blanks() const { return counts[commonest]; }
};

// The colours the rows a move brings in are blank in: on a terminal that
// erases in the selected background and is as wide as the screen, those of
// most of their blanks, selected first when there are enough of them to
// pay for it; -1 where the rows come in unknown.
// The ways of moving rows bring in the same rows in turns: the rows
// counted, first..last, and their commonest blanks.
struct IncomingBlanks {
  struct Counted {
    int first, last, attr, blanks;
  };
  std::array<Counted, 4> rows;
  int count = 0;
};

int fill_for(const Screen &next, const TermView &shown, const RenderOptions &options,
             const RowShift &s, IncomingBlanks &known) {
  if (!options.background_erase || options.columns != screen_cols) return -1;
  // The rows that come in are together at one end of the block.
  int first = 0, last = -1;
  for (int row = s.top; row <= s.bottom; ++row)
    if (source_row(s, row) == 0) {
      if (first == 0) first = row;
      last = row;
    }
  IncomingBlanks::Counted counted{first, last, 0, 0};
  bool found = false;
  for (int i = 0; i < known.count && !found; ++i)
    if (known.rows[i].first == first && known.rows[i].last == last) {
      counted = known.rows[i];
      found = true;
    }
  if (!found) {
    BlankCount incoming;
    for (int row = first; row <= last; ++row) incoming.add_row(next, row);
    counted.attr = incoming.commonest;
    counted.blanks = incoming.blanks();
    if (known.count < static_cast<int>(known.rows.size()))
      known.rows[static_cast<std::size_t>(known.count++)] = counted;
  }
  int attr = counted.attr, blanks = counted.blanks;
  constexpr int worth_selecting = 8;
  return attr == shown.attr || blanks >= worth_selecting ? attr : shown.attr;
}

// Deleting lines at one end of the block and inserting as many at the other
// moves it as a scrolling region would, and leaves no region set: the lines
// pulled in at the bottom of the terminal by the delete are the ones the
// insert pushes out again, whatever the terminal's height. Inserted rows are
// blank in the selected background across the terminal's whole width, so on
// a terminal wider than the screen that must be its default. Within the
// screen they are drawn in full, since terminals differ in the foreground
// they give erased cells, which shows in the cursor.
struct ShiftEnds {
  int delete_at, insert_at, count;
};

ShiftEnds ends_of(const RowShift &s) {
  int k = s.amount > 0 ? s.amount : -s.amount;
  return s.amount > 0 ? ShiftEnds{s.top, s.bottom - k + 1, k}
                      : ShiftEnds{s.bottom - k + 1, s.top, k};
}

// The bytes that move the rows, from where the terminal's cursor is. Every
// move goes to the first column, which needs nothing of the cells.
void append_shift(std::string &out, const Screen &next, const TermView &shown,
                  const RenderOptions &options, const RowShift &s, int fill) {
  ShiftEnds e = ends_of(s);
  if (options.columns > screen_cols) out += "\x1b[0m";
  Target t{next, glyph_codes(options.characters)};
  append_movement(out, t, shown, shown.x, shown.y, 1, e.delete_at);
  append_count(out, e.count, 'M');
  append_movement(out, t, shown, 1, e.delete_at, 1, e.insert_at);
  if (fill >= 0 && fill != shown.attr) append_sgr(out, fill, shown.attr, options);
  append_count(out, e.count, 'L');
}

// A move chosen, with the bytes that make it and the colours the rows it
// brings in are blank in (-1 unknown).
struct PlannedShift {
  RowShift s;
  std::string bytes;
  int fill;
};

void shift_rows(std::string &out, TermView &shown, const RenderOptions &options,
                const PlannedShift &p) {
  out += p.bytes;
  if (options.columns > screen_cols) shown.attr = -1;
  if (p.fill >= 0) shown.attr = p.fill;
  shown.x = 1;
  shown.y = ends_of(p.s).insert_at;
  move_shown_rows(shown, p.s, p.fill);
}

// ---- Choosing how to draw ----

// The bytes a row costs drawn over `has`, roughly: a glyph for each cell
// that differs, and where the terminal erases in the background, no more
// than an erase for a run of differing blanks.
int row_cost(const Cell *want, const Cell *has, bool erase) {
  int cost = 0;
  for (int col = 0; col < screen_cols; ++col) {
    if (want[col] == has[col]) continue;
    int end = col;
    while (erase && want[col].ch == ' ' && end + 1 < screen_cols && want[end + 1] == want[col] &&
           !(want[end + 1] == has[end + 1]))
      ++end;
    cost += std::min(end - col + 1, 5);
    col = end;
  }
  return cost;
}

// A row that comes in blank in `fill`: its cells that are not such blanks,
// and the colours selected on the way, which a row drawn over one like it
// (a page row over a page row) does not need; and the erased cell under
// the cursor, which is written.
int incoming_cost(const Screen &next, int row, int fill) {
  const Cell blank{' ', static_cast<unsigned char>(fill)};
  int cost = 0, attr = fill;
  for (int col = 1; col <= screen_cols; ++col) {
    const Cell &c = next.at(col, row);
    if (c == blank) continue;
    cost += 1 + (c.attr != attr ? 5 : 0);
    attr = c.attr;
  }
  if (row == next.y && next.at(next.x, row) == blank) cost += 1 + (attr != fill ? 5 : 0) + 4;
  return cost;
}

// What a frame will cost, told without building it: the cells that differ
// from what the terminal would show once `s` (if any) has moved its rows.
// Cursor moves and colours come on top in much the same measure for every
// way of drawing, so they are left out, but for the rows a move brings in
// blank. Counting stops at `enough`.
int differing_cells(const RowIndex &index, const Screen &next, const TermView &shown,
                    const RenderOptions &options, const RowShift *s, int enough, int fill = -1) {
  int cells = 0;
  for (int row = 1; row <= index.rows && cells < enough; ++row) {
    int from = s ? source_row(*s, row) : row;
    // Each row drawn takes a move to it besides.
    if (from == 0 && fill >= 0) {
      if (index.incoming_fills[row] != fill + 1) {
        index.incoming_fills[row] = static_cast<std::int16_t>(fill + 1);
        index.incoming_costs[row] = static_cast<std::int16_t>(incoming_cost(next, row, fill));
      }
      cells += index.incoming_costs[row] + 4;
    } else if (from == 0) {
      cells += screen_cols;
    } else {
      // 0 for rows that match, which no other row costs.
      std::int16_t &cost = index.costs[row][from];
      if (cost == 0) {
        bool match = rows_match(index, next, row, shown, from);
        cost =
            static_cast<std::int16_t>(1 + (match ? 0
                                                 : row_cost(row_of(next, row), row_of(shown, from),
                                                            options.background_erase)));
      }
      if (cost > 1) cells += cost - 1 + (fill >= 0 ? 4 : 0);
    }
  }
  return cells;
}

// The cheapest of drawing in place and each way of moving rows first;
// nothing when drawing in place is. The moves are counted first: when one
// is cheap, counting stops early for the rest.
std::optional<PlannedShift> cheapest_shift(const Screen &next, const TermView &shown,
                                           const RenderOptions &options) {
  RowIndex index = index_rows(next, shown, rows_drawn(options));
  std::optional<PlannedShift> best;
  int best_cost = screen_cols * screen_rows + 1;
  IncomingBlanks counted;  // rows that come in, counted once a frame
  std::string bytes;       // the way weighed; its buffer and the best one's swap
  for (const RowShift &s : shift_candidates(index, next, shown)) {
    int fill = fill_for(next, shown, options, s, counted);
    bytes.clear();
    append_shift(bytes, next, shown, options, s, fill);
    int cost = static_cast<int>(bytes.size());
    cost += differing_cells(index, next, shown, options, &s, best_cost - cost, fill);
    if (cost < best_cost) {
      best_cost = cost;
      if (!best) best.emplace();
      best->s = s;
      best->fill = fill;
      best->bytes.swap(bytes);
    }
  }
  // Counting stops once it reaches the limit, so the limit is one past the
  // move's cost: a count that stopped there says nothing of being as cheap.
  if (best && differing_cells(index, next, shown, options, nullptr, best_cost + 1) <= best_cost)
    best.reset();
  return best;
}

// Whatever ran on the terminal meanwhile may have left a scrolling region
// set, which line moves and inserts would keep to: it goes first. A
// terminal of the screen's size that erases in the selected background is
// cleared in the colours of most of the screen's blanks, which then need
// no drawing; any other in its own colours, which no cell of the screen has.
// Where the set can have been switched, it goes back to ASCII too.
std::string start_over(const Screen &next, TermView &shown, const RenderOptions &options) {
  shown.x = shown.y = 1;
  shown.valid = true;
  shown.line_drawing = false;
  std::string ascii = options.characters == Charset::utf8 ? "" : line_drawing_off;
  bool exact = options.columns == screen_cols && options.rows == screen_rows;
  if (options.background_erase && exact) {
    BlankCount all;
    for (int row = 1; row <= screen_rows; ++row) all.add_row(next, row);
    int attr = all.commonest;
    for (Cell &c : shown.cells) c = Cell{' ', static_cast<unsigned char>(attr)};
    shown.erased.set();
    shown.attr = attr;
    return "\x1b[r" + sgr_for(attr, -1, options) + "\x1b[H\x1b[2J" + ascii;
  }
  shown.attr = -1;
  for (Cell &c : shown.cells) c = unknown_cell;
  shown.erased.reset();
  return "\x1b[0m\x1b[r\x1b[H\x1b[2J" + ascii;
}

}  // namespace

std::string sgr_for(int attr, int previous, const RenderOptions &options) {
  std::string out;
  append_sgr(out, attr, previous, options);
  return out;
}

std::string render_frame(const Screen &next, TermView &shown, const RenderOptions &options) {
  // A full redraw writes whole rows; on a terminal as wide as the screen,
  // autowrap runs each into the next.
  bool full_redraw = !shown.valid;
  std::string out = full_redraw ? start_over(next, shown, options) : std::string();
  // Room for most frames at once, rather than a string grown byte by byte
  // through every size on the way.
  out.reserve(full_redraw ? 8192 : 1024);
  if (!full_redraw)
    if (std::optional<PlannedShift> p = cheapest_shift(next, shown, options))
      shift_rows(out, shown, options, *p);
  draw_difference(out, next, shown, options, full_redraw && options.columns == screen_cols);
  return out;
}

std::string render_too_small(int cols, int rows, TermView &shown) {
  shown.valid = false;
  shown.attr = -1;
  shown.x = shown.y = 0;
  // Short lines: autowrap is off, so a long one would be cut at the edge.
  return "\x1b[0m\x1b[H\x1b[2JTerminal too small:\r\nneeds " + std::to_string(least_columns) + "x" +
         std::to_string(least_rows) + ",\r\nhas " + std::to_string(cols) + "x" +
         std::to_string(rows) + ".\r\nPlease enlarge it\r\nor press F5 to leave.";
}

}  // namespace platform
