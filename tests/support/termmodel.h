// A model of the terminal the renderer draws on: a grid of glyphs with
// colours and a cursor, at least 80x24, no scrolling region, autowrap off
// but for the stretches of a frame that turn it on.
// It understands exactly the sequences the renderer sends and nothing else:
//   ESC [ r ; c H   ESC [ r H   ESC [ H   ESC [ c G     cursor position
//   ESC [ n A/B/C/D   CR   BS   ESC D   ESC E   ESC M   cursor movement
//   ESC [ n X   ESC [ n M   ESC [ n L   ESC [ 2 J        erase, lines, clear
//   ESC [ n @                                           insert cells
//   ESC [ n b       the glyph just written, n times more (REP), within the
//                   row, off UTF-8, where that glyph was one byte below 0x80
//   ESC [ r                                             no scrolling region
//   ESC [ ? 7 h   ESC [ ? 7 l                           autowrap on, off
//   ESC [ ... m with 0, 1, 30-37, 90-97, 40-47, 38;2;r;g;b, 48;2;r;g;b
//   UTF-8 glyphs of code page 437 bytes; CR LF in the too-small notice
//   and, on a terminal of another character set:
//   ESC ( 0   ESC ( B                                 line drawing on, off
//   printable ASCII (0x5F-0x7E as DEC line drawing while it is on), and in
//   ISO-8859-1 and -15 their printable bytes 0xA0-0xFF (never 0x80-0x9F)
// so replaying a frame both checks that it carries no foreign control code
// and shows what the terminal would display. A model that `takes_any`
// (below) stands for a terminal that other programs draw on too, as the
// benchmark's peers do. tests/support/term_replay.cpp gives the Python
// side of the tests and the benchmark this model.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/charset.h"
#include "core/screen.h"

namespace platform_test {

// A colour of -1 is the terminal's own default, which no DOS colour is.
struct TermCell {
  char32_t glyph = 0;  // 0: nothing known to be shown
  int fg = -1, bg = -1;
};

struct TermModel {
  int cols = platform::screen_cols, rows = platform::screen_rows;  // the terminal's size
  std::vector<TermCell> cells;  // rows of `cols` cells; filled with unknowns on first use
  int x = 0, y = 0;             // cursor, 1-based; 0 while the terminal's cursor is unknown
  int fg = -1, bg = -1;
  bool autowrap = false;
  platform::Charset characters = platform::Charset::utf8;
  bool line_drawing = false;  // G0 holds the DEC line-drawing set
  bool wrap_pending = false;  // the last column was written with autowrap on
  bool bold = false;
  // The glyph just written, which REP repeats; 0 after anything else, after
  // which the terminals differ (some repeat what came before, some nothing).
  char32_t last_glyph = 0;
  std::string fault;  // the first byte sequence the model refused, and why

  // The kind of terminal modelled. The defaults are xterm's.
  int colours = 16;  // 8: SGR 90-97 are refused, bold (refused otherwise) brightens 30-37
  // Erased cells (ECH, a clear, lines inserted or scrolled in) take the
  // selected background; otherwise the default one. Their foreground is
  // the terminal's own either way.
  bool background_erase = true;
  bool autowrap_fixed = false;  // ?7h and ?7l change nothing: autowrap stays on
  // Writing the last column wraps at once rather than on the next glyph,
  // scrolling the terminal on its last row.
  bool wraps_at_once = false;
  bool repeats = true;  // REP is known; where it is not, it is refused

  // Takes whatever a program sends, as xterm does, rather than the
  // renderer's sequences alone: a sequence it does not know changes
  // nothing, moves stop at the edges, and it keeps a scrolling region, the
  // alternate screen, erasing within a row or the screen, tab stops every
  // eight columns and a saved cursor. Nothing is refused. Replayed into
  // fresh, its cursor starts at the top left and autowrap on, as xterm's.
  bool takes_any = false;
  int top = 1, bottom = 0;            // the scrolling region; bottom 0 is the last row
  std::vector<TermCell> other_cells;  // the screen not shown, main or alternate
  bool alternate = false;             // the alternate screen is shown
  int saved_x = 1, saved_y = 1;       // the cursor saved by ESC 7 or ESC [ s
  int requests = 0;                   // status requests (ESC [ 5 n) read
};

// Interprets `bytes` as the terminal would. Stops at the first byte or
// sequence it does not accept and records it in `fault`; a model that has
// a fault takes nothing more.
void replay(TermModel &term, std::string_view bytes);

const TermCell &shown_at(TermModel &term, int col, int row);

// What a terminal of `set` shows for the glyph code of a code page 437 byte.
char32_t glyph_shown(platform::Charset set, unsigned char byte);

// Where the terminal differs from the virtual screen in its top-left 80x25
// cells (80x24 on a terminal of 24 rows), glyph, colours (only the
// background of a blank, but for the cell under the cursor, whose
// foreground shows in the cursor) or cursor; on a
// wider terminal, the columns right of the screen must be blank in the
// default colours; autowrap must be off again, and line drawing too. Off
// UTF-8, each byte is to show as its glyph code (platform/core/charset.h) shows
// in the set it asks for. Empty when the terminal shows exactly the screen.
std::string screen_difference(TermModel &term, const platform::Screen &s);

}  // namespace platform_test
