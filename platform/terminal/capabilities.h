// The terminal layer's knowledge of the terminal: what the terminal named by
// TERM can do, read once from its terminfo entry, and the drawing options
// that follow from it and from the environment.
#pragma once

namespace platform {

struct renderoptions;

struct terminalcapabilities {
  bool known = false;             // TERM has a terminfo entry; nothing else holds without one
  int colours = -1;               // colors#: -1 when the entry names none
  bool backgrounderase = false;   // bce: erased cells take the selected background
  bool erasecharacters = false;   // ech: erase cells without moving the cursor
  bool automargins = false;       // am: writing the last column wraps
  bool automarginsoff = false;    // rmam: and that can be turned off
  bool insertcharacters = false;  // ich or ich1
  bool repeatglyph = false;       // rep, as ESC [ n b repeating the glyph before it
  // smcup switches to the alternate screen without saving the cursor (?47):
  // the terminal then does not put it back on leaving either.
  bool altscreenlosescursor = false;
};

// The entry for `term`; an unknown or empty name gives an unknown terminal.
// Reads the database only: nothing is sent to the terminal.
terminalcapabilities readcapabilities(const char *term);

// The program's terminal, from TERM, read on the first call only.
const terminalcapabilities &thecapabilities();

// The renderer's options for a terminal with `caps`: `colorterm` is
// COLORTERM, `gnuscreen` whether the program runs inside GNU screen.
renderoptions renderoptionsfor(const terminalcapabilities &caps, const char *term, const char *colorterm,
                               bool gnuscreen);

// The same for the program's own terminal and environment.
renderoptions terminalrenderoptions();

}  // namespace platform
