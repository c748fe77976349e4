// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "renderer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "charset.h"

namespace platform {

namespace {

// The screen's rows the terminal shows: all 25, or the first 24 on a
// terminal one row short.
int rowsdrawn(const renderoptions &options) { return std::min(options.rows, screenrows); }

// Numbers go straight into the frame: a frame moves the cursor hundreds of
// times, and a string for each part of each way weighed cost more than
// the rest of the frame together.
int digits(int n) {
  int count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}

// Digit by digit: appending a short piece costs more than its bytes.
void appendnumber(std::string &out, int n) {
  if (n >= 10) appendnumber(out, n / 10);
  out += static_cast<char>('0' + n % 10);
}

// The control sequence introducer, ESC [.
void appendcsi(std::string &out) {
  out += '\x1b';
  out += '[';
}

// DOS colour number to ANSI colour number (DOS counts blue as 1, ANSI red).
constexpr int ansiorder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr unsigned vgapalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void appendrgb(std::string &out, int selector, int colour) {
  unsigned rgb = vgapalette[colour];
  appendnumber(out, selector);
  out += ";2;";
  appendnumber(out, static_cast<int>(rgb >> 16));
  out += ';';
  appendnumber(out, static_cast<int>((rgb >> 8) & 0xFF));
  out += ';';
  appendnumber(out, static_cast<int>(rgb & 0xFF));
}

// Whether the attribute's foreground goes out as bold with a colour 0-7.
bool boldfor(int attr, const renderoptions &options) {
  return options.brightasbold && !options.truecolor && (attr & 0x08);
}

// The foreground as the terminal is told it: with bright as bold, the
// colour beside the bold.
int sentforeground(int attr, const renderoptions &options) {
  return options.brightasbold && !options.truecolor ? attr & 0x07 : attr & 0x0F;
}

void appendforeground(std::string &out, int fg, const renderoptions &options) {
  if (options.truecolor) {
    appendrgb(out, 38, fg);
  } else if (options.brightasbold) {
    appendnumber(out, 30 + ansiorder[fg & 7]);
  } else {
    appendnumber(out, (fg & 8 ? 90 : 30) + ansiorder[fg & 7]);
  }
}

void appendbackground(std::string &out, int bg, const renderoptions &options) {
  if (options.truecolor) {
    appendrgb(out, 48, bg);
  } else {
    appendnumber(out, 40 + ansiorder[bg & 7]);
  }
}

void appendsgr(std::string &out, int attr, int previous, const renderoptions &options) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  bool bold = boldfor(attr, options);
  // Bold ends with a reset, which every terminal knows (SGR 22 not all).
  if (previous >= 0 && boldfor(previous, options) && !bold) previous = -1;
  appendcsi(out);
  if (previous < 0) {
    out += bold ? "0;1;" : "0;";
    appendforeground(out, fg, options);
    out += ';';
    appendbackground(out, bg, options);
    out += 'm';
    return;
  }
  bool newfg = sentforeground(previous, options) != sentforeground(attr, options);
  bool newbg = ((previous >> 4) & 0x07) != bg;
  if (bold && !boldfor(previous, options)) out += newfg || newbg ? "1;" : "1";
  if (newfg) appendforeground(out, fg, options);
  if (newfg && newbg) out += ';';
  if (newbg || (!newfg && !bold)) appendbackground(out, bg, options);
  out += 'm';
}

// Printable ASCII is its own code in every set, and most of what a frame
// carries; with line drawing on, only its bytes below 0x5F are.
inline bool plainascii(unsigned char ch, const termview &shown) {
  return ch >= 0x20 && ch < 0x7F && (ch < 0x5F || !shown.linedrawing);
}

// Whether the glyph shows as it is, in the set the terminal has now.
inline bool fitsnow(const glyphcode &g, const termview &shown) {
  return g.set == glyphset::either || (g.set == glyphset::linedrawing) == shown.linedrawing;
}

// The glyph's bytes as they are, in whichever set the terminal has.
inline void appendasis(std::string &out, const glyphtable &codes, unsigned char ch) {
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
inline void appendglyph(std::string &out, termview &shown, const glyphtable &codes, unsigned char ch) {
  if (switching && !plainascii(ch, shown) && !fitsnow(codes[ch], shown)) {
    shown.linedrawing = !shown.linedrawing;
    out += shown.linedrawing ? linedrawingon : linedrawingoff;
  }
  appendasis(out, codes, ch);
}

// Leaves the terminal's set as ASCII, as between frames it always is.
void endlinedrawing(std::string &out, termview &shown) {
  if (!shown.linedrawing) return;
  out += linedrawingoff;
  shown.linedrawing = false;
}

// ---- Cursor movement: the shortest of the ways a terminal offers ----

const cell unknowncell{0, 0xFF};  // a cell the terminal cannot be holding

std::size_t cellindex(int col, int row) { return static_cast<std::size_t>((row - 1) * screencols + (col - 1)); }

cell &shownat(termview &shown, int col, int row) { return shown.cells[(row - 1) * screencols + (col - 1)]; }
const cell &shownat(const termview &shown, int col, int row) {
  return shown.cells[(row - 1) * screencols + (col - 1)];
}

// A count parameter: 1 is the default and goes without saying.
int countlength(int n) { return n == 1 ? 0 : digits(n); }

void appendcount(std::string &out, int n, char final) {
  appendcsi(out);
  if (n != 1) appendnumber(out, n);
  out += final;
}

int cursorpositionlength(int col, int row) {
  if (col == 1) return row == 1 ? 3 : 3 + digits(row);
  return 4 + digits(row) + digits(col);
}

void appendcursorposition(std::string &out, int col, int row) {
  appendcsi(out);
  if (col == 1) {
    if (row != 1) appendnumber(out, row);
  } else {
    appendnumber(out, row);
    out += ';';
    appendnumber(out, col);
  }
  out += 'H';
}

// What the renderer draws and how its glyphs are sent.
struct target {
  const screen &next;
  const glyphtable &codes;
};

// The ways are weighed by their lengths, in a fixed order, the first of
// the shortest winning; only the way chosen is written out.

// The length of the cells from..to-1 of a row written again as they are,
// where they already show the next screen in the colours and the set
// selected, so that only the cursor moves; -1 where they do not, or where
// they come to `bound` bytes or more, which could not win.
int rewrittenlength(const target &t, const termview &shown, int row, int from, int to, int bound) {
  if (shown.attr < 0) return -1;
  int length = 0;
  for (int col = from; col < to; ++col) {
    const cell &c = t.next.at(col, row);
    if (c.attr != shown.attr || !(shownat(shown, col, row) == c)) return -1;
    if (!plainascii(c.ch, shown) && !fitsnow(t.codes[c.ch], shown)) return -1;
    length += c.ch >= 0x20 && c.ch < 0x7F ? 1 : t.codes[c.ch].length;
    if (length >= bound) return -1;
  }
  return length > 0 ? length : -1;
}

void appendrewritten(std::string &out, const target &t, int row, int from, int to) {
  for (int col = from; col < to; ++col) appendasis(out, t.codes, t.next.at(col, row).ch);
}

// Along a row, from column x (0 when unknown) to col.
enum class alongway : unsigned char {
  none, carriagereturn, column, returnforward, returnrewrite, forward, rewrite, backspaces, backward
};

struct alongmove {
  int length;
  alongway way;
};

// Rightward from x to col: forward (CUF), or the cells on the way written
// again where that is shorter. Only a length below `limit` can win.
alongmove rightward(const target &t, const termview &shown, int row, int x, int col, int limit) {
  int forward = 3 + countlength(col - x);
  int again = rewrittenlength(t, shown, row, x, col, std::min(forward, limit));
  return again >= 0 ? alongmove{again, alongway::rewrite} : alongmove{forward, alongway::forward};
}

alongmove along(const target &t, const termview &shown, int row, int x, int col) {
  if (x == col) return {0, alongway::none};
  alongmove best = col == 1 ? alongmove{1, alongway::carriagereturn} : alongmove{3 + digits(col), alongway::column};
  if (col > 1) {
    alongmove r = rightward(t, shown, row, 1, col, best.length - 1);
    if (1 + r.length < best.length)
      best = {1 + r.length, r.way == alongway::rewrite ? alongway::returnrewrite : alongway::returnforward};
  }
  if (x > 0 && col > x) {
    alongmove r = rightward(t, shown, row, x, col, best.length);
    if (r.length < best.length) best = r;
  }
  if (x > 0 && col < x) {
    if (x - col < best.length) best = {x - col, alongway::backspaces};
    if (3 + countlength(x - col) < best.length) best = {3 + countlength(x - col), alongway::backward};
  }
  return best;
}

void appendalong(std::string &out, const target &t, int row, int x, int col, alongway way) {
  switch (way) {
    case alongway::none: break;
    case alongway::carriagereturn: out += '\r'; break;
    case alongway::column:
      appendcsi(out);
      appendnumber(out, col);
      out += 'G';
      break;
    case alongway::returnforward:
      out += '\r';
      appendcount(out, col - 1, 'C');
      break;
    case alongway::returnrewrite:
      out += '\r';
      appendrewritten(out, t, row, 1, col);
      break;
    case alongway::forward: appendcount(out, col - x, 'C'); break;
    case alongway::rewrite: appendrewritten(out, t, row, x, col); break;
    case alongway::backspaces: out.append(static_cast<std::size_t>(x - col), '\b'); break;
    case alongway::backward: appendcount(out, x - col, 'D'); break;
  }
}

// Between rows: one row down or up never reaches a margin (the region is
// the whole terminal, and no row drawn is below its last), so index, next
// line and reverse index only move the cursor there. Next line goes to
// the first column, and the move along the row starts there.
enum class rowway : unsigned char { position, samerow, index, nextline, reverseindex, down, up };

// The bytes that move the cursor from x, y (0 when unknown) to col, row.
void appendmovement(std::string &out, const target &t, const termview &shown, int x, int y, int col, int row) {
  if (x == col && y == row) return;
  int best = cursorpositionlength(col, row);
  rowway way = rowway::position;
  alongmove fromx{}, fromfirst{};
  bool knownfromx = false;
  auto alongfromx = [&]() -> const alongmove & {
    if (!knownfromx) fromx = along(t, shown, row, x, col);
    knownfromx = true;
    return fromx;
  };
  auto consider = [&](int length, rowway w) {
    if (length < best) {
      best = length;
      way = w;
    }
  };
  if (y == row) consider(alongfromx().length, rowway::samerow);
  if (y != 0 && y != row) {
    if (row == y + 1) {
      consider(2 + alongfromx().length, rowway::index);
      fromfirst = along(t, shown, row, 1, col);
      consider(2 + fromfirst.length, rowway::nextline);
    }
    if (row == y - 1) consider(2 + alongfromx().length, rowway::reverseindex);
    if (x > 0) consider(3 + countlength(row > y ? row - y : y - row) + alongfromx().length,
                        row > y ? rowway::down : rowway::up);
  }
  switch (way) {
    case rowway::position: return appendcursorposition(out, col, row);
    case rowway::samerow: break;
    case rowway::index: out += "\x1b" "D"; break;
    case rowway::nextline: out += "\x1b" "E"; return appendalong(out, t, row, 1, col, fromfirst.way);
    case rowway::reverseindex: out += "\x1b" "M"; break;
    case rowway::down: appendcount(out, row - y, 'B'); break;
    case rowway::up: appendcount(out, y - row, 'A'); break;
  }
  appendalong(out, t, row, x, col, fromx.way);
}

void travel(std::string &out, const target &t, termview &shown, int col, int row) {
  appendmovement(out, t, shown, shown.x, shown.y, col, row);
  shown.x = col;
  shown.y = row;
}

// Most cells of a frame follow the one before: that check stays inline.
inline void moveto(std::string &out, const target &t, termview &shown, int col, int row) {
  if (shown.x != col || shown.y != row) travel(out, t, shown, col, row);
}

[[gnu::noinline]] void changecolours(std::string &out, termview &shown, const renderoptions &options, int attr) {
  appendsgr(out, attr, shown.attr, options);
  shown.attr = attr;
}

// Most cells are in the colours of the one before: that check stays inline.
inline void selectcolours(std::string &out, termview &shown, const renderoptions &options, int attr) {
  if (attr != shown.attr) changecolours(out, shown, options, attr);
}

// ---- Rows ----

// Rows are compared by a hash first: most pairs differ, and the search
// for rows that moved compares every row with every other.
struct rowindex {
  int rows = screenrows;  // the rows drawn: the terminal's height, at most the screen's
  std::array<std::uint64_t, screenrows + 1> next{}, shown{};  // by row, from 1
  // Pairs whose hashes agree, once compared cell by cell: 1 the same, -1
  // not. The search asks about the same pairs again and again.
  mutable std::array<std::array<signed char, screenrows + 1>, screenrows + 1> compared{};
  // What drawing next's row over shown's costs (see rowcost; 0 where they
  // match), plus one; 0 not yet counted. Every way of moving rows asks
  // about most of the same pairs.
  mutable std::array<std::array<std::int16_t, screenrows + 1>, screenrows + 1> costs{};
  // The same for a row that comes in blank, in the colours noted (-1 none).
  mutable std::array<std::int16_t, screenrows + 1> incomingcosts{};
  mutable std::array<std::int16_t, screenrows + 1> incomingfills{};
  // Shown's rows by their hashes, in a small open-addressed table: a bit
  // for each row with the hash, no bits in an empty slot.
  static constexpr int slots = 64;
  std::array<std::uint64_t, slots> slothashes{};
  std::array<std::uint32_t, slots> slotrows{};
};

int slotof(std::uint64_t hash) { return static_cast<int>(hash >> 58); }

void addshownrow(rowindex &index, int row) {
  std::uint64_t hash = index.shown[row];
  int slot = slotof(hash);
  while (index.slotrows[slot] != 0 && index.slothashes[slot] != hash) slot = (slot + 1) % rowindex::slots;
  index.slothashes[slot] = hash;
  index.slotrows[slot] |= 1u << row;
}

// The rows of shown whose hash is `hash`, a bit each.
std::uint32_t shownrowswith(const rowindex &index, std::uint64_t hash) {
  for (int slot = slotof(hash); index.slotrows[slot] != 0; slot = (slot + 1) % rowindex::slots)
    if (index.slothashes[slot] == hash) return index.slotrows[slot];
  return 0;
}

// Eight bytes at a time, a row of 160 bytes in four lanes that do not wait
// on each other, mixed together at the end. Rows whose hashes agree are
// compared cell by cell, so the hash only has to tell most rows apart:
// each step is a bijection of the lane, so rows that differ in one word
// never collide.
std::uint64_t hashrow(const cell *row) {
  constexpr std::size_t lanes = 4;
  constexpr std::size_t words = screencols * sizeof(cell) / sizeof(std::uint64_t);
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

const cell *rowof(const screen &s, int row) { return &s.at(1, row); }
const cell *rowof(const termview &shown, int row) { return &shownat(shown, 1, row); }

bool samecells(const cell *a, const cell *b) {
  static_assert(sizeof(cell) == 2, "cells compare as bytes");
  return std::memcmp(a, b, screencols * sizeof(cell)) == 0;
}

rowindex indexrows(const screen &next, const termview &shown, int rows) {
  rowindex index;
  index.rows = rows;
  for (int row = 1; row <= rows; ++row) {
    index.next[row] = hashrow(rowof(next, row));
    index.shown[row] = hashrow(rowof(shown, row));
    addshownrow(index, row);
  }
  return index;
}

bool rowsmatch(const rowindex &index, const screen &next, int nextrow, const termview &shown, int shownrow) {
  if (index.next[nextrow] != index.shown[shownrow]) return false;
  signed char &verdict = index.compared[nextrow][shownrow];
  if (verdict == 0) verdict = samecells(rowof(next, nextrow), rowof(shown, shownrow)) ? 1 : -1;
  return verdict > 0;
}

// ---- Cells ----

struct frame {  // one frame being built
  const screen &next;
  target to;
  termview &shown;
  const renderoptions &options;
  std::string &out;  // the frame's bytes so far, which this part extends
  // Autowrap is on while a full redraw writes whole rows: the glyph after
  // the last column then lands at the start of the next row by itself.
  bool chaining = false;
  // The last column was just written with autowrap on: the next glyph goes
  // to the next row, and the cursor still counts as on the last column.
  bool wrappending = false;
};

// Carriage return settles a pending wrap the same way on every terminal,
// where the relative moves and backspace do not. Where autowrap may have
// wrapped at once instead, the row is not known either: the next move goes
// by position.
void settlewrap(frame &f) {
  if (!f.wrappending) return;
  f.wrappending = false;
  if (f.options.autowrapstays) {
    f.shown.x = f.shown.y = 0;
    return;
  }
  f.out += '\r';
  f.shown.x = 1;
}

// The glyph after a row's last column goes out as it is when autowrap
// carries the cursor there and no colour or set needs selecting on the way.
bool chainsto(const frame &f, const cell &c, int col, int row) {
  return f.wrappending && col == 1 && row == f.shown.y + 1 && c.attr == f.shown.attr &&
         (plainascii(c.ch, f.shown) || fitsnow(f.to.codes[c.ch], f.shown));
}

void writeglyph(frame &f, int col, int row) {
  const cell &c = f.next.at(col, row);
  selectcolours(f.out, f.shown, f.options, c.attr);
  appendglyph<true>(f.out, f.shown, f.to.codes, c.ch);
  shownat(f.shown, col, row) = c;
  f.shown.erased.reset(cellindex(col, row));
}

// The terminal's last cell, where autowrap cannot be turned off: its glyph
// is written one cell to the left and pushed into place by inserting a cell
// before it, and the cell to the left is written again. Without a way to
// insert the cell is left as it is.
void putlastcell(frame &f, int col, int row) {
  if (!f.options.insertcharacters) {
    shownat(f.shown, col, row) = f.next.at(col, row);
    return;
  }
  settlewrap(f);
  moveto(f.out, f.to, f.shown, col - 1, row);
  writeglyph(f, col, row);
  f.out += "\b\x1b[@";
  writeglyph(f, col - 1, row);
  f.shown.x = col;
  f.shown.y = row;
}

bool islastcell(const frame &f, int col, int row) {
  return f.options.autowrapstays && col == f.options.columns && row == f.options.rows;
}

// Where the cursor is once a glyph went to `col`. With autowrap off it
// stays on the terminal's last column; on a wider terminal it goes on past
// column 80, where it is not followed.
void pastglyph(frame &f, int col) {
  f.shown.x = col < screencols ? col + 1 : col;
  if (col < screencols) return;
  if (f.options.columns > screencols) {
    f.shown.x = 0;
  } else if (f.chaining) {
    f.wrappending = true;
  } else if (f.options.autowrapstays) {
    f.shown.x = f.shown.y = 0;
  }
}

// The bytes of ESC [ n b, which repeats a glyph n times; 0 for none.
int repeatbytes(int n) { return n == 0 ? 0 : 3 + countlength(n); }

template <bool switching>
[[gnu::always_inline]] inline void putcell(frame &f, int col, int row) {
  if (islastcell(f, col, row)) return putlastcell(f, col, row);
  const cell &c = f.next.at(col, row);
  if (chainsto(f, c, col, row)) {
    f.wrappending = false;
    f.shown.x = col;
    f.shown.y = row;
  } else {
    settlewrap(f);
    moveto(f.out, f.to, f.shown, col, row);
    selectcolours(f.out, f.shown, f.options, c.attr);
  }
  appendglyph<switching>(f.out, f.shown, f.to.codes, c.ch);
  shownat(f.shown, col, row) = c;
  f.shown.erased.reset(cellindex(col, row));
  pastglyph(f, col);
}

// Whether REP may repeat the glyph: as curses uses the entry's rep, only
// off UTF-8 and for a glyph sent as one byte below 0x80 (line drawing
// too). Terminals that take an entry with rep without knowing REP all
// through show nothing amiss to programs that use it so, and get nothing
// else: mosh (whose TERM is xterm's) and GNU screen given TERM=xterm
// repeat nothing, tmux nothing after a glyph of more bytes.
bool repeatable(const frame &f, unsigned char ch) {
  if (f.options.characters == charset::utf8) return false;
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
int repeatablerun(const frame &f, int row, int col, int to) {
  if (!f.options.repeatglyphs) return col;
  const cell &c = f.next.at(col, row);
  if (!repeatable(f, c.ch)) return col;
  int end = col;
  while (end < to && f.next.at(end + 1, row) == c && !(shownat(f.shown, end + 1, row) == c) &&
         !islastcell(f, end + 1, row))
    ++end;
  return repeatbytes(end - col) < end - col ? end : col;
}

// Straight after the glyph at `col`, whose bytes were the last sent: REP
// repeats only a glyph, never what follows a control or a set's switch.
void repeatglyph(frame &f, int row, int col, int end) {
  appendcount(f.out, end - col, 'b');
  for (int at = col + 1; at <= end; ++at) {
    shownat(f.shown, at, row) = f.next.at(col, row);
    f.shown.erased.reset(cellindex(at, row));
  }
  pastglyph(f, end);
}

// Where the terminal erases in the selected background, a run of blanks
// that differ goes out as one erase (ECH) when that is shorter than the
// blanks, counting the move past the run that the erase, which leaves the
// cursor where it is, may need. The run's last column, or col - 1 for none;
// `bytes` what the erase and the move take.
[[gnu::noinline]] int erasableblanks(const frame &f, int row, int col, int to, int &bytes) {
  const cell &blank = f.next.at(col, row);
  int end = col, differing = 1;
  while (end < to && f.next.at(end + 1, row) == blank) {
    ++end;
    differing += !(shownat(f.shown, end, row) == blank);
  }
  int n = end - col + 1;
  int erase = 3 + countlength(n);          // ESC [ n X
  if (erase >= differing) return col - 1;   // most runs: a blank between words
  bool more = false;
  for (int after = end + 1; after <= to && !more; ++after) more = !(shownat(f.shown, after, row) == f.next.at(after, row));
  bytes = erase + (more ? 4 : 0);
  return bytes < differing ? end : col - 1;
}

// Most cells are no blank, or the terminal does not erase: that check
// stays inline.
inline int erasablerun(const frame &f, int row, int col, int to, int &bytes) {
  if (!f.options.backgrounderase || f.next.at(col, row).ch != ' ') return col - 1;
  return erasableblanks(f, row, col, to, bytes);
}

void erasecells(frame &f, int row, int from, int to) {
  settlewrap(f);
  moveto(f.out, f.to, f.shown, from, row);
  selectcolours(f.out, f.shown, f.options, f.next.at(from, row).attr);
  appendcount(f.out, to - from + 1, 'X');
  for (int col = from; col <= to; ++col) {
    shownat(f.shown, col, row) = f.next.at(col, row);
    f.shown.erased.set(cellindex(col, row));
  }
}

// How many unchanged cells from the cursor's, at col, lie before a changed
// one no more than 3 columns on, each a one-byte glyph in the colours
// selected: writing them again costs no more than the shortest move there,
// which the move search would pick after weighing every other. 0 when not.
int rewritebeforechange(const frame &f, int col, int row, int to) {
  if (f.shown.x != col || f.shown.y != row || f.wrappending) return 0;
  for (int gap = 0; gap <= 3 && col + gap <= to; ++gap) {
    const cell &c = f.next.at(col + gap, row);
    if (!(shownat(f.shown, col + gap, row) == c)) return gap;
    if (gap == 3 || c.attr != f.shown.attr || c.ch < 0x20 || c.ch > 0x7e) return 0;
  }
  return 0;
}

// From the cursor's cell on, the cells that differ and go out as one byte
// each with nothing before them: in the colours selected, short of the
// last column (where the wrap is) and of a run of three cells or more
// alike (where blanks could be worth erasing, and runs repeating). putcell
// would write each just so; most of a page's cells are such. They are
// written in one pass; the last of them is returned, col - 1 for none.
int writeplain(frame &f, int row, int col, int to) {
  if (f.shown.x != col || f.shown.y != row || f.wrappending || f.shown.attr < 0) return col - 1;
  int last = std::min(to, screencols - 1);
  if (f.options.autowrapstays) last = std::min(last, f.options.columns - 1);
  if (last < col) return col - 1;
  const cell *want = rowof(f.next, row), *has = rowof(f.shown, row);
  const unsigned char attr = static_cast<unsigned char>(f.shown.attr);
  std::size_t at = f.out.size();
  f.out.resize(at + static_cast<std::size_t>(last - col + 1));
  char *bytes = f.out.data() + at;
  int end = col - 1;
  // A run of three alike from `column`.
  auto runat = [&](int column) {
    return column + 1 < to && want[column] == want[column - 1] && want[column + 1] == want[column - 1];
  };
  for (int column = col; column <= last; ++column) {
    const cell c = want[column - 1];
    if (c == has[column - 1]) {
      // Unchanged cells before a change no more than 3 columns on are
      // written again, as drawcells does (see rewritebeforechange).
      int again = 0;
      for (int gap = 0; gap <= 3 && column + gap <= to; ++gap) {
        const cell &d = want[column + gap - 1];
        if (!(d == has[column + gap - 1])) {
          again = gap;
          break;
        }
        if (gap == 3 || d.attr != attr || d.ch < 0x20 || d.ch > 0x7e || runat(column + gap)) break;
      }
      if (again == 0 || column + again - 1 > last) break;
      for (int k = column; k < column + again; ++k) *bytes++ = static_cast<char>(want[k - 1].ch);
      end = column = column + again - 1;
      continue;
    }
    if (c.attr != attr || c.ch < 0x20 || c.ch >= 0x7F || runat(column)) break;
    *bytes++ = static_cast<char>(c.ch);
    end = column;
  }
  std::size_t n = static_cast<std::size_t>(end - col + 1);
  f.out.resize(at + n);
  if (n == 0) return end;
  std::copy_n(want + (col - 1), n, &shownat(f.shown, col, row));
  std::fill_n(&f.shown.erased.flags[cellindex(col, row)], n, false);
  f.shown.x = end + 1;
  return end;
}

template <bool switching>
void drawcellsin(frame &f, int row, int from, int to) {
  for (int col = from; col <= to; ++col) {
    if (shownat(f.shown, col, row) == f.next.at(col, row)) {
      // Where the character set switches, a rewritten cell may cost a switch.
      int again = switching ? 0 : rewritebeforechange(f, col, row, to);
      if (again == 0) continue;
      for (; again > 0; --again, ++col) putcell<switching>(f, col, row);
    }
    if (!switching) {
      int end = writeplain(f, row, col, to);
      if (end >= col) {
        col = end;
        continue;
      }
    }
    // Blanks repeated leave the cursor past them, where an erase leaves it
    // at their start: within a row, that saves the move on.
    int erasing = 0, end = erasablerun(f, row, col, to, erasing);
    // UTF-8 (`switching` false) never repeats: its loop does not look.
    int repeated = switching ? repeatablerun(f, row, col, to) : col;
    if (end >= col && !(repeated == end && 1 + repeatbytes(repeated - col) < erasing)) {
      erasecells(f, row, col, end);
      col = end;
    } else {
      putcell<switching>(f, col, row);
      if (repeated > col) repeatglyph(f, row, col, repeated);
      col = repeated;
    }
  }
}

// Kept apart, so that the UTF-8 loop stays as small as it was.
[[gnu::noinline]] void drawcellsswitching(frame &f, int row, int from, int to) { drawcellsin<true>(f, row, from, to); }

void drawcells(frame &f, int row, int from, int to) {
  if (f.options.characters == charset::utf8) {
    drawcellsin<false>(f, row, from, to);
  } else {
    drawcellsswitching(f, row, from, to);
  }
}

void drawrowinorder(frame &f, int row, bool firstcolumnlast) {
  if (!firstcolumnlast) return drawcells(f, row, 1, screencols);
  drawcells(f, row, 2, screencols);
  drawcells(f, row, 1, 1);
}

// What drawing a row changes besides the row's cells, which end up the same
// whichever way the row is drawn.
struct rowstart {
  std::array<cell, screencols> cells;
  std::array<bool, screencols> erased;
  int attr, x, y;
  bool wrappending, linedrawing;
};

rowstart notestart(const frame &f, int row) {
  rowstart r{{}, {}, f.shown.attr, f.shown.x, f.shown.y, f.wrappending, f.shown.linedrawing};
  std::copy_n(rowof(f.shown, row), screencols, r.cells.begin());
  std::copy_n(f.shown.erased.row(row), screencols, r.erased.begin());
  return r;
}

void backtostart(frame &f, int row, const rowstart &r) {
  std::copy(r.cells.begin(), r.cells.end(), &shownat(f.shown, 1, row));
  std::copy(r.erased.begin(), r.erased.end(), f.shown.erased.row(row));
  f.shown.attr = r.attr;
  f.shown.x = r.x;
  f.shown.y = r.y;
  f.wrappending = r.wrappending;
  f.shown.linedrawing = r.linedrawing;
}

// A row whose first column changed may be cheaper drawn from its second
// column on, coming back to the first with a carriage return: frames and
// borders change at both ends of a row. Both ways are tried on the row
// alone; the frame keeps the shorter.
void drawrow(frame &f, int row) {
  if (samecells(rowof(f.next, row), rowof(f.shown, row))) return;
  if (shownat(f.shown, 1, row) == f.next.at(1, row) || chainsto(f, f.next.at(1, row), 1, row))
    return drawrowinorder(f, row, false);
  rowstart start = notestart(f, row);
  std::size_t begin = f.out.size();
  drawrowinorder(f, row, false);
  std::string inorder = f.out.substr(begin);
  rowstart afterinorder = notestart(f, row);
  f.out.resize(begin);
  backtostart(f, row, start);
  drawrowinorder(f, row, true);
  if (f.out.size() - begin < inorder.size()) return;
  f.out.replace(begin, std::string::npos, inorder);
  backtostart(f, row, afterinorder);
}

void drawdifference(std::string &out, const screen &next, termview &shown, const renderoptions &options,
                    bool chaining) {
  frame f{next, target{next, glyphcodes(options.characters)}, shown, options, out, chaining, false};
  if (chaining) f.out += "\x1b[?7h";
  for (int row = 1; row <= rowsdrawn(options); ++row) drawrow(f, row);
  settlewrap(f);
  if (chaining) f.out += "\x1b[?7l";
  f.chaining = false;
  // The cursor shows the foreground of the cell under it, which an erase
  // leaves to the terminal: that cell is written.
  bool oncell = next.x >= 1 && next.x <= screencols && next.y >= 1 && next.y <= screenrows;
  if (oncell && shown.erased.test(cellindex(next.x, next.y))) {
    putcell<true>(f, next.x, next.y);
    settlewrap(f);
  }
  endlinedrawing(f.out, shown);
  moveto(f.out, f.to, shown, next.x, next.y);
}

// ---- Rows moved as a block ----

// Rows top..bottom move up by `amount` rows (down when it is negative); the
// rows left behind at the other end come in blank.
struct rowshift {
  int top, bottom, amount;
};

struct shiftrun {
  int first = 0, last = 0, amount = 0, gain = 0;  // next's rows first..last are shown's + amount
};

// The rows that next shows `amount` rows from where the terminal has them,
// as the run that saves most rows from being redrawn.
shiftrun bestrun(const rowindex &index, const screen &next, const termview &shown, int amount) {
  shiftrun best, current;
  for (int row = 1; row <= index.rows; ++row) {
    int from = row + amount;
    if (from < 1 || from > index.rows || !rowsmatch(index, next, row, shown, from)) {
      current = shiftrun{};
      continue;
    }
    if (current.amount == 0) current = shiftrun{row, row, amount, 0};
    current.last = row;
    if (!rowsmatch(index, next, row, shown, row)) ++current.gain;
    if (current.gain > best.gain) best = current;
  }
  return best;
}

// The amounts that could save a row: a row of next that the terminal
// shows elsewhere but not in place. Indexed by amount + screenrows.
std::array<bool, 2 * screenrows + 1> promisingamounts(const rowindex &index, const screen &next,
                                                       const termview &shown) {
  std::array<bool, 2 * screenrows + 1> promising{};
  for (int row = 1; row <= index.rows; ++row) {
    if (rowsmatch(index, next, row, shown, row)) continue;
    for (std::uint32_t rows = shownrowswith(index, index.next[row]); rows != 0; rows &= rows - 1)
      promising[std::countr_zero(rows) - row + screenrows] = true;
  }
  return promising;
}

// Only the amounts that could gain are searched: any other gives a run of
// no gain, which is never chosen.
shiftrun likeliestshift(const rowindex &index, const screen &next, const termview &shown) {
  std::array<bool, 2 * screenrows + 1> promising = promisingamounts(index, next, shown);
  shiftrun best;
  for (int distance = 1; distance < screenrows; ++distance)
    for (int amount : {distance, -distance}) {
      if (!promising[amount + screenrows]) continue;
      shiftrun run = bestrun(index, next, shown, amount);
      if (run.gain > best.gain) best = run;
    }
  return best;
}

// Regions around the run, a row larger at either end, since the rows
// beyond it may suit the rows that come in better than blanks do.
struct shiftlist {
  std::array<rowshift, 4> shifts;
  int count = 0;
  void push_back(const rowshift &s) { shifts[static_cast<std::size_t>(count++)] = s; }
  const rowshift *begin() const { return shifts.data(); }
  const rowshift *end() const { return shifts.data() + count; }
};

shiftlist shiftcandidates(const rowindex &index, const screen &next, const termview &shown) {
  shiftlist out;
  shiftrun run = likeliestshift(index, next, shown);
  if (run.gain == 0) return out;
  int k = run.amount > 0 ? run.amount : -run.amount;
  int top = run.amount > 0 ? run.first : run.first - k;
  int bottom = run.amount > 0 ? run.last + k : run.last;
  for (int extratop = 0; extratop <= 1 && top - extratop >= 1; ++extratop)
    for (int extrabottom = 0; extrabottom <= 1 && bottom + extrabottom <= index.rows; ++extrabottom)
      out.push_back(rowshift{top - extratop, bottom + extrabottom, run.amount});
  return out;
}

// The row of the terminal that shows `row` once `s` has moved its rows;
// 0 for a row the move brings in, whose contents are unknown.
int sourcerow(const rowshift &s, int row) {
  if (row < s.top || row > s.bottom) return row;
  int from = row + s.amount;
  return from >= s.top && from <= s.bottom ? from : 0;
}

// Rows are taken in the order that reads each before it is overwritten.
// The rows that come in are blanks in `fill`, or unknown where it is -1.
void moveshownrows(termview &shown, const rowshift &s, int fill) {
  bool up = s.amount > 0;
  for (int i = 0; i <= s.bottom - s.top; ++i) {
    int row = up ? s.top + i : s.bottom - i;
    int from = sourcerow(s, row);
    cell *to = &shownat(shown, 1, row);
    if (from > 0) {
      std::memcpy(to, rowof(shown, from), screencols * sizeof(cell));
      std::memcpy(shown.erased.row(row), shown.erased.row(from), screencols * sizeof(bool));
    } else {
      std::fill(to, to + screencols, fill >= 0 ? cell{' ', static_cast<unsigned char>(fill)} : unknowncell);
      std::fill_n(shown.erased.row(row), screencols, fill >= 0);
    }
  }
}

// The colours of most blanks in the rows counted, the lowest of equals,
// kept as the rows are counted rather than searched for at the end.
struct blankcount {
  std::array<std::uint16_t, 256> counts{};
  int commonest = 0;

  void addrow(const screen &next, int row) {
    for (const cell *c = rowof(next, row), *end = c + screencols; c != end; ++c) {
      if (c->ch != ' ') continue;
      int n = ++counts[c->attr];
      if (n > counts[commonest] || (n == counts[commonest] && c->attr < commonest)) commonest = c->attr;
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
struct incomingblanks {
  struct counted {
    int first, last, attr, blanks;
  };
  std::array<counted, 4> rows;
  int count = 0;
};

int fillfor(const screen &next, const termview &shown, const renderoptions &options, const rowshift &s,
            incomingblanks &known) {
  if (!options.backgrounderase || options.columns != screencols) return -1;
  // The rows that come in are together at one end of the block.
  int first = 0, last = -1;
  for (int row = s.top; row <= s.bottom; ++row)
    if (sourcerow(s, row) == 0) {
      if (first == 0) first = row;
      last = row;
    }
  incomingblanks::counted counted{first, last, 0, 0};
  bool found = false;
  for (int i = 0; i < known.count && !found; ++i)
    if (known.rows[i].first == first && known.rows[i].last == last) {
      counted = known.rows[i];
      found = true;
    }
  if (!found) {
    blankcount incoming;
    for (int row = first; row <= last; ++row) incoming.addrow(next, row);
    counted.attr = incoming.commonest;
    counted.blanks = incoming.blanks();
    if (known.count < static_cast<int>(known.rows.size())) known.rows[static_cast<std::size_t>(known.count++)] = counted;
  }
  int attr = counted.attr, blanks = counted.blanks;
  constexpr int worthselecting = 8;
  return attr == shown.attr || blanks >= worthselecting ? attr : shown.attr;
}

// Deleting lines at one end of the block and inserting as many at the other
// moves it as a scrolling region would, and leaves no region set: the lines
// pulled in at the bottom of the terminal by the delete are the ones the
// insert pushes out again, whatever the terminal's height. Inserted rows are
// blank in the selected background across the terminal's whole width, so on
// a terminal wider than the screen that must be its default. Within the
// screen they are drawn in full, since terminals differ in the foreground
// they give erased cells, which shows in the cursor.
struct shiftends {
  int deleteat, insertat, count;
};

shiftends endsof(const rowshift &s) {
  int k = s.amount > 0 ? s.amount : -s.amount;
  return s.amount > 0 ? shiftends{s.top, s.bottom - k + 1, k} : shiftends{s.bottom - k + 1, s.top, k};
}

// The bytes that move the rows, from where the terminal's cursor is. Every
// move goes to the first column, which needs nothing of the cells.
void appendshift(std::string &out, const screen &next, const termview &shown, const renderoptions &options,
                 const rowshift &s, int fill) {
  shiftends e = endsof(s);
  if (options.columns > screencols) out += "\x1b[0m";
  target t{next, glyphcodes(options.characters)};
  appendmovement(out, t, shown, shown.x, shown.y, 1, e.deleteat);
  appendcount(out, e.count, 'M');
  appendmovement(out, t, shown, 1, e.deleteat, 1, e.insertat);
  if (fill >= 0 && fill != shown.attr) appendsgr(out, fill, shown.attr, options);
  appendcount(out, e.count, 'L');
}

// A move chosen, with the bytes that make it and the colours the rows it
// brings in are blank in (-1 unknown).
struct plannedshift {
  rowshift s;
  std::string bytes;
  int fill;
};

void shiftrows(std::string &out, termview &shown, const renderoptions &options, const plannedshift &p) {
  out += p.bytes;
  if (options.columns > screencols) shown.attr = -1;
  if (p.fill >= 0) shown.attr = p.fill;
  shown.x = 1;
  shown.y = endsof(p.s).insertat;
  moveshownrows(shown, p.s, p.fill);
}

// ---- Choosing how to draw ----

// The bytes a row costs drawn over `has`, roughly: a glyph for each cell
// that differs, and where the terminal erases in the background, no more
// than an erase for a run of differing blanks.
int rowcost(const cell *want, const cell *has, bool erase) {
  int cost = 0;
  for (int col = 0; col < screencols; ++col) {
    if (want[col] == has[col]) continue;
    int end = col;
    while (erase && want[col].ch == ' ' && end + 1 < screencols && want[end + 1] == want[col] &&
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
int incomingcost(const screen &next, int row, int fill) {
  const cell blank{' ', static_cast<unsigned char>(fill)};
  int cost = 0, attr = fill;
  for (int col = 1; col <= screencols; ++col) {
    const cell &c = next.at(col, row);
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
int differingcells(const rowindex &index, const screen &next, const termview &shown, const renderoptions &options,
                   const rowshift *s, int enough, int fill = -1) {
  int cells = 0;
  for (int row = 1; row <= index.rows && cells < enough; ++row) {
    int from = s ? sourcerow(*s, row) : row;
    // Each row drawn takes a move to it besides.
    if (from == 0 && fill >= 0) {
      if (index.incomingfills[row] != fill + 1) {
        index.incomingfills[row] = static_cast<std::int16_t>(fill + 1);
        index.incomingcosts[row] = static_cast<std::int16_t>(incomingcost(next, row, fill));
      }
      cells += index.incomingcosts[row] + 4;
    } else if (from == 0) {
      cells += screencols;
    } else {
      // 0 for rows that match, which no other row costs.
      std::int16_t &cost = index.costs[row][from];
      if (cost == 0) {
        bool match = rowsmatch(index, next, row, shown, from);
        cost = static_cast<std::int16_t>(1 + (match ? 0 : rowcost(rowof(next, row), rowof(shown, from), options.backgrounderase)));
      }
      if (cost > 1) cells += cost - 1 + (fill >= 0 ? 4 : 0);
    }
  }
  return cells;
}

// The cheapest of drawing in place and each way of moving rows first;
// nothing when drawing in place is. The moves are counted first: when one
// is cheap, counting stops early for the rest.
std::optional<plannedshift> cheapestshift(const screen &next, const termview &shown, const renderoptions &options) {
  rowindex index = indexrows(next, shown, rowsdrawn(options));
  std::optional<plannedshift> best;
  int bestcost = screencols * screenrows + 1;
  incomingblanks counted;  // rows that come in, counted once a frame
  std::string bytes;  // the way weighed; its buffer and the best one's swap
  for (const rowshift &s : shiftcandidates(index, next, shown)) {
    int fill = fillfor(next, shown, options, s, counted);
    bytes.clear();
    appendshift(bytes, next, shown, options, s, fill);
    int cost = static_cast<int>(bytes.size());
    cost += differingcells(index, next, shown, options, &s, bestcost - cost, fill);
    if (cost < bestcost) {
      bestcost = cost;
      if (!best) best.emplace();
      best->s = s;
      best->fill = fill;
      best->bytes.swap(bytes);
    }
  }
  // Counting stops once it reaches the limit, so the limit is one past the
  // move's cost: a count that stopped there says nothing of being as cheap.
  if (best && differingcells(index, next, shown, options, nullptr, bestcost + 1) <= bestcost) best.reset();
  return best;
}

// Whatever ran on the terminal meanwhile may have left a scrolling region
// set, which line moves and inserts would keep to: it goes first. A
// terminal of the screen's size that erases in the selected background is
// cleared in the colours of most of the screen's blanks, which then need
// no drawing; any other in its own colours, which no cell of the screen has.
// Where the set can have been switched, it goes back to ASCII too.
std::string startover(const screen &next, termview &shown, const renderoptions &options) {
  shown.x = shown.y = 1;
  shown.valid = true;
  shown.linedrawing = false;
  std::string ascii = options.characters == charset::utf8 ? "" : linedrawingoff;
  bool exact = options.columns == screencols && options.rows == screenrows;
  if (options.backgrounderase && exact) {
    blankcount all;
    for (int row = 1; row <= screenrows; ++row) all.addrow(next, row);
    int attr = all.commonest;
    for (cell &c : shown.cells) c = cell{' ', static_cast<unsigned char>(attr)};
    shown.erased.set();
    shown.attr = attr;
    return "\x1b[r" + sgrfor(attr, -1, options) + "\x1b[H\x1b[2J" + ascii;
  }
  shown.attr = -1;
  for (cell &c : shown.cells) c = unknowncell;
  shown.erased.reset();
  return "\x1b[0m\x1b[r\x1b[H\x1b[2J" + ascii;
}

}  // namespace

std::string sgrfor(int attr, int previous, const renderoptions &options) {
  std::string out;
  appendsgr(out, attr, previous, options);
  return out;
}

std::string renderframe(const screen &next, termview &shown, const renderoptions &options) {
  // A full redraw writes whole rows; on a terminal as wide as the screen,
  // autowrap runs each into the next.
  bool fullredraw = !shown.valid;
  std::string out = fullredraw ? startover(next, shown, options) : std::string();
  // Room for most frames at once, rather than a string grown byte by byte
  // through every size on the way.
  out.reserve(fullredraw ? 8192 : 1024);
  if (!fullredraw)
    if (std::optional<plannedshift> p = cheapestshift(next, shown, options)) shiftrows(out, shown, options, *p);
  drawdifference(out, next, shown, options, fullredraw && options.columns == screencols);
  return out;
}

std::string rendertoosmall(int cols, int rows, termview &shown) {
  shown.valid = false;
  shown.attr = -1;
  shown.x = shown.y = 0;
  // Short lines: autowrap is off, so a long one would be cut at the edge.
  return "\x1b[0m\x1b[H\x1b[2JTerminal too small:\r\nneeds 80x25,\r\nhas " + std::to_string(cols) + "x" +
         std::to_string(rows) + ".\r\nPlease enlarge it\r\nor press F5 to leave.";
}

}  // namespace platform
