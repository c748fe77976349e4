// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// Turns the virtual screen into the bytes that make the terminal show it,
// sending only what differs from what the terminal already shows.
#pragma once
#include <array>
#include <cstddef>
#include <string>

#include "core/charset.h"
#include "core/screen.h"

namespace platform {

// One flag for each cell of the screen, a byte each, so that a row's
// flags move with the row in one copy.
struct CellFlags {
  std::array<bool, screen_cols * screen_rows> flags{};
  bool test(std::size_t i) const { return flags[i]; }
  void set(std::size_t i, bool on = true) { flags[i] = on; }
  void reset(std::size_t i) { flags[i] = false; }
  void set() { flags.fill(true); }
  void reset() { flags.fill(false); }
  bool *row(int r) { return &flags[static_cast<std::size_t>((r - 1) * screen_cols)]; }
  const bool *row(int r) const { return &flags[static_cast<std::size_t>((r - 1) * screen_cols)]; }
};

// What the terminal shows now, as far as the renderer knows.
struct TermView {
  std::array<Cell, screen_cols * screen_rows> cells{};
  // Cells blanked by an erase rather than written: their background is
  // known, their foreground (which shows in the cursor) is the terminal's.
  CellFlags erased;
  bool valid = false;  // false: the terminal's contents are unknown
  int attr = -1;       // colours selected on the terminal, -1 unknown
  int x = 0, y = 0;    // terminal cursor, 0 when unknown
  // G0 holds the DEC line-drawing set. Only ever within a frame: every
  // frame ends with the terminal in ASCII.
  bool line_drawing = false;
};

// How the terminal draws. The defaults are what any terminal of the xterm
// family does; the rest comes from its terminfo entry.
struct RenderOptions {
  bool true_color = false;  // exact palette through 24-bit colour
  // The terminal's size. Past column 80 it shows blanks in its default
  // colours, which rows moved or inserted there must keep.
  int columns = screen_cols;
  // A terminal smaller than the screen shows what the caller puts in the
  // screen's first rows and columns (see shownarea.h): only those are
  // drawn, and nothing goes past the terminal's last column.
  int rows = screen_rows;
  // Eight colours only: the bright foregrounds are bold with 30-37.
  bool bright_as_bold = false;
  // Erasing (ECH, a clear, an inserted line) fills the cells with the
  // selected background, so blanks need not be written one by one.
  bool background_erase = false;
  // Autowrap may stay on whatever the program asks: after the last column
  // the cursor may be anywhere, and the last cell of the last row is never
  // written (it could scroll the terminal) but pushed there by inserting
  // a cell before it, where insert_characters (ICH) allows.
  bool autowrap_stays = false;
  bool insert_characters = false;
  // REP (ESC [ n b) writes the glyph just written n times more: off UTF-8,
  // a run of one glyph in one colour goes out as the glyph and the count.
  bool repeat_glyphs = false;
  // The terminal's character set: how the glyphs are sent.
  Charset characters = Charset::utf8;
};

// The bytes that bring the terminal from `shown` to `next`, cursor included.
// Updates `shown`. Every glyph goes out in the terminal's character set
// (see charset.h); no byte of the screen's contents is ever sent as a
// control code. A frame identical to `shown` is
// empty; rows that moved as a block are moved on the terminal too, so that
// only the rows that are new need sending.
std::string render_frame(const Screen &next, TermView &shown, const RenderOptions &options);

// The colour-selecting sequence for an attribute.
std::string sgr_for(int attr, int previous, const RenderOptions &options);

// A plain notice for a terminal too small for the screen. The next frame
// drawn after it is a full redraw.
std::string render_too_small(int cols, int rows, TermView &shown);

}  // namespace platform
