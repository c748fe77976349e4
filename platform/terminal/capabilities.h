// The terminal layer's knowledge of the terminal: what the terminal named by
// TERM can do, read once from its terminfo entry, and the drawing options
// that follow from it and from the environment.
#pragma once

namespace platform {

struct RenderOptions;

struct TerminalCapabilities {
  bool known = false;              // TERM has a terminfo entry; nothing else holds without one
  int colours = -1;                // colors#: -1 when the entry names none
  bool background_erase = false;   // bce: erased cells take the selected background
  bool erase_characters = false;   // ech: erase cells without moving the cursor
  bool auto_margins = false;       // am: writing the last column wraps
  bool auto_margins_off = false;   // rmam: and that can be turned off
  bool insert_characters = false;  // ich or ich1
  bool repeat_glyph = false;       // rep, as ESC [ n b repeating the glyph before it
  // smcup switches to the alternate screen without saving the cursor (?47):
  // the terminal then does not put it back on leaving either.
  bool alt_screen_loses_cursor = false;
};

// The entry for `term`; an unknown or empty name gives an unknown terminal.
// Reads the database only: nothing is sent to the terminal.
TerminalCapabilities read_capabilities(const char *term);

// The program's terminal, from TERM, read on the first call only.
const TerminalCapabilities &the_capabilities();

// The renderer's options for a terminal with `caps`: `color_term` is
// COLORTERM, `gnu_screen` whether the program runs inside GNU screen.
RenderOptions render_options_for(const TerminalCapabilities &caps, const char *term,
                                 const char *color_term, bool gnu_screen);

// The same for the program's own terminal and environment.
RenderOptions terminal_render_options();

}  // namespace platform
