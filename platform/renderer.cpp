#include "renderer.h"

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

void moveto(std::string &out, termview &shown, int col, int row) {
  if (shown.y == row && shown.x == col) return;
  if (shown.y == row) {
    out += "\x1b[" + std::to_string(col) + "G";
  } else if (col == 1) {
    out += "\x1b[" + std::to_string(row) + "H";
  } else {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  }
  shown.x = col;
  shown.y = row;
}

void putcell(std::string &out, termview &shown, const renderoptions &options, int col, int row,
             const cell &c) {
  moveto(out, shown, col, row);
  if (c.attr != shown.attr) {
    out += sgrfor(c.attr, shown.attr, options);
    shown.attr = c.attr;
  }
  out += cp437utf8(c.ch);
  shown.cells[(row - 1) * screencols + (col - 1)] = c;
  // With autowrap off the cursor stays on the last column; past it, unknown.
  shown.x = col < screencols ? col + 1 : 0;
}

bool isplainascii(unsigned char ch) { return ch >= 0x20 && ch < 0x7F; }

// Cells worth rewriting instead of jumping over: cheaper than a cursor move.
constexpr int shortgap = 3;

bool gapcanbewritten(const screen &next, const termview &shown, int row, int from, int to) {
  if (to - from > shortgap || shown.y != row || shown.x != from) return false;
  for (int col = from; col < to; ++col)
    if (next.at(col, row).attr != shown.attr || !isplainascii(next.at(col, row).ch)) return false;
  return true;
}

void renderrow(std::string &out, const screen &next, termview &shown,
               const renderoptions &options, int row) {
  int lastwritten = -1;
  for (int col = 1; col <= screencols; ++col) {
    const cell &c = next.at(col, row);
    if (shown.cells[(row - 1) * screencols + (col - 1)] == c) continue;
    if (lastwritten > 0 && gapcanbewritten(next, shown, row, lastwritten + 1, col))
      for (int g = lastwritten + 1; g < col; ++g) putcell(out, shown, options, g, row, next.at(g, row));
    putcell(out, shown, options, col, row, c);
    lastwritten = col;
  }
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
  std::string out;
  if (!shown.valid) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    shown.attr = -1;
    shown.x = shown.y = 1;
    // Cells the terminal cannot be holding, so that every cell is sent.
    for (auto &c : shown.cells) c = cell{0, 0xFF};
    shown.valid = true;
  }
  for (int row = 1; row <= screenrows; ++row) renderrow(out, next, shown, options, row);
  moveto(out, shown, next.x, next.y);
  return out;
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
