#include "renderer.h"

#include <vector>

#include "cp437.h"

namespace platform {

namespace {

// DOS colour number to ANSI colour number (DOS counts blue as 1, ANSI red).
constexpr int ansiorder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr unsigned vgapalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void appendrgb(std::string &out, int selector, int colour) {
  unsigned rgb = vgapalette[colour];
  out += std::to_string(selector) + ";2;" + std::to_string(rgb >> 16) + ";" +
         std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF);
}

void appendforeground(std::string &out, int fg, const renderoptions &options) {
  if (options.truecolor) {
    appendrgb(out, 38, fg);
  } else {
    out += std::to_string((fg & 8 ? 90 : 30) + ansiorder[fg & 7]);
  }
}

void appendbackground(std::string &out, int bg, const renderoptions &options) {
  if (options.truecolor) {
    appendrgb(out, 48, bg);
  } else {
    out += std::to_string(40 + ansiorder[bg & 7]);
  }
}

// ---- Cursor movement: the shortest of the ways a terminal offers ----

const cell unknowncell{0, 0xFF};  // a cell the terminal cannot be holding

cell &shownat(termview &shown, int col, int row) { return shown.cells[(row - 1) * screencols + (col - 1)]; }
const cell &shownat(const termview &shown, int col, int row) {
  return shown.cells[(row - 1) * screencols + (col - 1)];
}

std::string csi(const std::string &parameters, char final) { return "\x1b[" + parameters + final; }
// A count parameter: 1 is the default and goes without saying.
std::string count(int n) { return n == 1 ? std::string() : std::to_string(n); }

void keepshorter(std::string &best, const std::string &candidate) {
  if (candidate.size() < best.size()) best = candidate;
}

// A move made of two: appended rather than added, which some compilers
// misjudge when inlined.
std::string then(std::string first, const std::string &second) {
  first += second;
  return first;
}

std::string cursorposition(int col, int row) {
  if (col == 1) return row == 1 ? "\x1b[H" : csi(std::to_string(row), 'H');
  return csi(std::to_string(row) + ";" + std::to_string(col), 'H');
}

// The cells from..to-1 of a row written again as they are: they already show
// the next screen in the colours selected, so only the cursor moves.
std::string rewritten(const screen &next, const termview &shown, int row, int from, int to) {
  std::string bytes;
  for (int col = from; col < to; ++col) {
    const cell &c = next.at(col, row);
    if (shown.attr < 0 || c.attr != shown.attr || !(shownat(shown, col, row) == c)) return {};
    bytes += cp437utf8(c.ch);
  }
  return bytes;
}

std::string rightward(const screen &next, const termview &shown, int row, int x, int col) {
  std::string best = csi(count(col - x), 'C');
  std::string again = rewritten(next, shown, row, x, col);
  if (!again.empty()) keepshorter(best, again);
  return best;
}

// Along the row, from column x (0 when unknown) to col.
std::string along(const screen &next, const termview &shown, int row, int x, int col) {
  if (x == col) return {};
  std::string best = col == 1 ? "\r" : csi(std::to_string(col), 'G');
  if (col > 1) keepshorter(best, then("\r", rightward(next, shown, row, 1, col)));
  if (x > 0 && col > x) keepshorter(best, rightward(next, shown, row, x, col));
  if (x > 0 && col < x) {
    keepshorter(best, std::string(static_cast<size_t>(x - col), '\b'));
    keepshorter(best, csi(count(x - col), 'D'));
  }
  return best;
}

// One row down or up never reaches a margin (the region is the whole
// terminal, at least 25 rows), so index, next line and reverse index only
// move the cursor there.
std::string movement(const screen &next, const termview &shown, int col, int row) {
  int x = shown.x, y = shown.y;
  if (x == col && y == row) return {};
  std::string best = cursorposition(col, row);
  if (y == row) keepshorter(best, along(next, shown, row, x, col));
  if (y == 0 || y == row) return best;
  if (row == y + 1) {
    keepshorter(best, then("\x1b" "D", along(next, shown, row, x, col)));
    keepshorter(best, then("\x1b" "E", along(next, shown, row, 1, col)));
  }
  if (row == y - 1) keepshorter(best, then("\x1b" "M", along(next, shown, row, x, col)));
  if (x > 0) keepshorter(best, then(csi(count(row > y ? row - y : y - row), row > y ? 'B' : 'A'),
                                    along(next, shown, row, x, col)));
  return best;
}

void moveto(std::string &out, const screen &next, termview &shown, int col, int row) {
  out += movement(next, shown, col, row);
  shown.x = col;
  shown.y = row;
}

void selectcolours(std::string &out, termview &shown, const renderoptions &options, int attr) {
  if (attr == shown.attr) return;
  out += sgrfor(attr, shown.attr, options);
  shown.attr = attr;
}

// ---- Cells ----

struct frame {  // one frame being built
  const screen &next;
  termview &shown;
  const renderoptions &options;
  std::string out;
};

void putcell(frame &f, int col, int row) {
  const cell &c = f.next.at(col, row);
  moveto(f.out, f.next, f.shown, col, row);
  selectcolours(f.out, f.shown, f.options, c.attr);
  f.out += cp437utf8(c.ch);
  shownat(f.shown, col, row) = c;
  // With autowrap off the cursor stays on the terminal's last column; on a
  // wider terminal it goes on past column 80, where it is not followed.
  if (col < screencols) {
    f.shown.x = col + 1;
  } else if (f.options.columns > screencols) {
    f.shown.x = 0;
  }
}

void drawcells(frame &f, int row, int from, int to) {
  for (int col = from; col <= to; ++col)
    if (!(shownat(f.shown, col, row) == f.next.at(col, row))) putcell(f, col, row);
}

void drawrowinorder(frame &f, int row, bool firstcolumnlast) {
  if (!firstcolumnlast) return drawcells(f, row, 1, screencols);
  drawcells(f, row, 2, screencols);
  drawcells(f, row, 1, 1);
}

// A row whose first column changed may be cheaper drawn from its second
// column on, coming back to the first with a carriage return: frames and
// borders change at both ends of a row.
void drawrow(frame &f, int row) {
  if (shownat(f.shown, 1, row) == f.next.at(1, row)) return drawrowinorder(f, row, false);
  termview inorder = f.shown, wrapped = f.shown;
  frame a{f.next, inorder, f.options, {}}, b{f.next, wrapped, f.options, {}};
  drawrowinorder(a, row, false);
  drawrowinorder(b, row, true);
  bool shorter = b.out.size() < a.out.size();
  f.out += shorter ? b.out : a.out;
  f.shown = shorter ? wrapped : inorder;
}

std::string drawdifference(const screen &next, termview &shown, const renderoptions &options) {
  frame f{next, shown, options, {}};
  for (int row = 1; row <= screenrows; ++row) drawrow(f, row);
  moveto(f.out, next, shown, next.x, next.y);
  return f.out;
}

// ---- Rows moved as a block ----

// Rows top..bottom move up by `amount` rows (down when it is negative); the
// rows left behind at the other end come in blank.
struct rowshift {
  int top, bottom, amount;
};

bool rowsmatch(const screen &next, int nextrow, const termview &shown, int shownrow) {
  for (int col = 1; col <= screencols; ++col)
    if (!(next.at(col, nextrow) == shownat(shown, col, shownrow))) return false;
  return true;
}

struct shiftrun {
  int first = 0, last = 0, amount = 0, gain = 0;  // next's rows first..last are shown's + amount
};

// The rows that next shows `amount` rows from where the terminal has them,
// as the run that saves most rows from being redrawn.
shiftrun bestrun(const screen &next, const termview &shown, int amount) {
  shiftrun best, current;
  for (int row = 1; row <= screenrows; ++row) {
    int from = row + amount;
    if (from < 1 || from > screenrows || !rowsmatch(next, row, shown, from)) {
      current = shiftrun{};
      continue;
    }
    if (current.amount == 0) current = shiftrun{row, row, amount, 0};
    current.last = row;
    if (!rowsmatch(next, row, shown, row)) ++current.gain;
    if (current.gain > best.gain) best = current;
  }
  return best;
}

shiftrun likeliestshift(const screen &next, const termview &shown) {
  shiftrun best;
  for (int distance = 1; distance < screenrows; ++distance)
    for (int amount : {distance, -distance}) {
      shiftrun run = bestrun(next, shown, amount);
      if (run.gain > best.gain) best = run;
    }
  return best;
}

// Regions around the run, a row larger at either end, since the rows
// beyond it may suit the rows that come in better than blanks do.
std::vector<rowshift> shiftcandidates(const screen &next, const termview &shown) {
  std::vector<rowshift> out;
  shiftrun run = likeliestshift(next, shown);
  if (run.gain == 0) return out;
  int k = run.amount > 0 ? run.amount : -run.amount;
  int top = run.amount > 0 ? run.first : run.first - k;
  int bottom = run.amount > 0 ? run.last + k : run.last;
  for (int extratop = 0; extratop <= 1 && top - extratop >= 1; ++extratop)
    for (int extrabottom = 0; extrabottom <= 1 && bottom + extrabottom <= screenrows; ++extrabottom)
      out.push_back(rowshift{top - extratop, bottom + extrabottom, run.amount});
  return out;
}

void moveshownrows(termview &shown, const rowshift &s, const cell &blank) {
  std::array<cell, screencols * screenrows> old = shown.cells;
  for (int row = s.top; row <= s.bottom; ++row) {
    int from = row + s.amount;
    bool kept = from >= s.top && from <= s.bottom;
    for (int col = 1; col <= screencols; ++col)
      shownat(shown, col, row) = kept ? old[(from - 1) * screencols + (col - 1)] : blank;
  }
}

// Deleting lines at one end of the block and inserting as many at the other
// moves it as a scrolling region would, and leaves no region set: the lines
// pulled in at the bottom of the terminal by the delete are the ones the
// insert pushes out again, whatever the terminal's height. Inserted rows are
// blank in the selected background across the terminal's whole width, so on
// a terminal wider than the screen that must be its default. Within the
// screen they are drawn in full, since terminals differ in the foreground
// they give erased cells, which shows in the cursor.
std::string shiftrows(const screen &next, termview &shown, const renderoptions &options, const rowshift &s) {
  std::string out;
  if (options.columns > screencols) {
    out += "\x1b[0m";
    shown.attr = -1;
  }
  int k = s.amount > 0 ? s.amount : -s.amount;
  int deleteat = s.amount > 0 ? s.top : s.bottom - k + 1;
  int insertat = s.amount > 0 ? s.bottom - k + 1 : s.top;
  moveto(out, next, shown, 1, deleteat);
  out += csi(count(k), 'M');
  moveto(out, next, shown, 1, insertat);
  out += csi(count(k), 'L');
  moveshownrows(shown, s, unknowncell);
  return out;
}

// Whatever ran on the terminal meanwhile may have left a scrolling region
// set, which line moves and inserts would keep to: it goes first.
std::string startover(termview &shown) {
  shown.attr = -1;
  shown.x = shown.y = 1;
  for (cell &c : shown.cells) c = unknowncell;
  shown.valid = true;
  return "\x1b[0m\x1b[r\x1b[H\x1b[2J";
}

}  // namespace

std::string sgrfor(int attr, int previous, const renderoptions &options) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string out = "\x1b[";
  if (previous < 0) {
    out += "0;";
    appendforeground(out, fg, options);
    out += ';';
    appendbackground(out, bg, options);
  } else if ((previous & 0x0F) == fg) {
    appendbackground(out, bg, options);
  } else if (((previous >> 4) & 0x07) == bg) {
    appendforeground(out, fg, options);
  } else {
    appendforeground(out, fg, options);
    out += ';';
    appendbackground(out, bg, options);
  }
  return out + "m";
}

std::string renderframe(const screen &next, termview &shown, const renderoptions &options) {
  std::string out = shown.valid ? std::string() : startover(shown);
  termview plain = shown;
  std::string best = drawdifference(next, plain, options);
  termview chosen = plain;
  for (const rowshift &s : shiftcandidates(next, shown)) {
    termview moved = shown;
    std::string bytes = shiftrows(next, moved, options, s);
    bytes += drawdifference(next, moved, options);
    if (bytes.size() < best.size()) {
      best = bytes;
      chosen = moved;
    }
  }
  shown = chosen;
  return out + best;
}

std::string rendertoosmall(int cols, int rows, termview &shown) {
  shown.valid = false;
  shown.attr = -1;
  shown.x = shown.y = 0;
  // Short lines: autowrap is off, so a long one would be cut at the edge.
  return "\x1b[0m\x1b[H\x1b[2JTerminal too small:\r\nneeds 80x25,\r\nhas " + std::to_string(cols) + "x" +
         std::to_string(rows) + ".\r\nPlease enlarge it.";
}

}  // namespace platform
