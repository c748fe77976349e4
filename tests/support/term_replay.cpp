// term_replay: replays the bytes on standard input into the terminal model
// (tests/support/termmodel.h) and prints what the terminal shows, so that
// the Python side of the tests and the benchmark (tests/kit/screen.py)
// read screens through the one model.
//   term_replay [--cols N] [--rows N] [--any] < BYTES
// --any models a terminal that takes any sequence (TermModel::takes_any);
// without it the model takes the renderer's sequences alone and stops at
// the first other. The text printed, a line each:
//   size COLS ROWS
//   cursor COL ROW          1-based; 0 0 while unknown
//   requests N              status requests read
//   fault WHY               the first bytes refused, where any were
//   text GLYPHS             a row each: COLS glyphs in UTF-8, unknown as blank
//   colours FGBG...         a row each: two characters a cell, its
//                           foreground and background as a hex digit in the
//                           terminal's order (1 is red), '-' for its own
// Exits 0, 1 on a fault, 2 on a usage error.
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/support/termmodel.h"

namespace {

// The terminal numbers its colours red first, the model DOS's way; the
// mapping is its own inverse.
constexpr int ansi_from_dos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Every glyph the model holds lies below U+10000: three bytes at most.
void append_utf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  int continuation = c < 0x800 ? 1 : 2;
  out += static_cast<char>((continuation == 1 ? 0xC0 : 0xE0) | (c >> (6 * continuation)));
  for (int shift = 6 * (continuation - 1); shift >= 0; shift -= 6)
    out += static_cast<char>(0x80 | ((c >> shift) & 0x3F));
}

char colour_digit(int dos) {
  if (dos < 0) return '-';
  return "0123456789abcdef"[ansi_from_dos[dos & 7] + (dos & 8)];
}

// A fault names bytes, never holds a line end; one is cut all the same, so
// that the Python side reads one line.
std::string one_line(std::string text) {
  for (char &c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

void print_screen(platform_test::TermModel &term) {
  std::cout << "size " << term.cols << ' ' << term.rows << '\n';
  std::cout << "cursor " << term.x << ' ' << term.y << '\n';
  std::cout << "requests " << term.requests << '\n';
  if (!term.fault.empty()) std::cout << "fault " << one_line(term.fault) << '\n';
  for (int row = 1; row <= term.rows; ++row) {
    std::string text = "text ", colours = "colours ";
    for (int col = 1; col <= term.cols; ++col) {
      const platform_test::TermCell &cell = platform_test::shown_at(term, col, row);
      // Controls never reach a cell; an unknown cell shows as a blank.
      append_utf8(text, cell.glyph < 0x20 ? U' ' : cell.glyph);
      colours += colour_digit(cell.fg);
      colours += colour_digit(cell.bg);
    }
    std::cout << text << '\n' << colours << '\n';
  }
}

}  // namespace

int main(int argc, char **argv) {
  platform_test::TermModel term;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--cols" || arg == "--rows") && i + 1 < argc) {
      int value = std::atoi(argv[++i]);
      if (value < 1 || value > 1000) {
        std::cerr << "term_replay: " << arg << " takes a number from 1 to 1000\n";
        return 2;
      }
      (arg == "--cols" ? term.cols : term.rows) = value;
    } else if (arg == "--any") {
      term.takes_any = true;
    } else {
      std::cerr << "usage: term_replay [--cols N] [--rows N] [--any] < BYTES\n";
      return 2;
    }
  }
  std::string bytes(std::istreambuf_iterator<char>(std::cin), {});
  platform_test::replay(term, bytes);
  print_screen(term);
  return term.fault.empty() ? 0 : 1;
}
