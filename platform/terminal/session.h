// The terminal layer: the console's program-wide state as the terminal
// sees it: the virtual screen, what the terminal shows, the keys read from
// it, and the frames sent to it.
#pragma once
#include <deque>
#include <string>

#include "renderer.h"
#include "screen.h"

namespace platform {

// Or'ed into the code of a character that came in a paste, not from a key:
// the console decides where a paste may be typed.
constexpr int pastedcode = 0x1000;

struct session {
  screen virtualscreen;
  termview shown;
  renderoptions options;
  bool drawn = false;         // the program has used the full screen
  std::deque<int> keys;       // codes decoded, not yet read
  std::string keybytes;       // bytes read from the keyboard, not yet decoded
  bool inpaste = false;       // keybytes go on with a paste's text
  bool pastelineended = false;  // and its first line has ended
  bool bellrung = false;       // rung since the program last read a key
  bool toosmall = false;      // the terminal was too small at the last frame
  // The terminal's size, asked for again at every full redraw: a resize,
  // a return from a stop or a shell all start with one.
  int columns = 0, rows = 0;
  // Pacing: a frame ends with a status request, and the next frame waits
  // for its answer, so that over a slow link keys typed meanwhile make one
  // frame instead of queueing many. A request whose answer did not come in
  // time is overdue: frames go on without requests until it comes, which
  // for a terminal that never answers is the rest of the session. Where
  // answers come back at once, frames cannot queue: requests are then only
  // sent now and then, to notice a link that became slow.
  bool statusasked = false;
  bool statusoverdue = false;
  // Milliseconds, monotonic clock; a round trip of -1 is not yet known.
  long long statusdeadline = 0, statusaskedat = 0, statusansweredat = 0;
  long long statusroundtrip = -1;
  int statuscapable = -1;  // whether the terminal can answer: -1 not yet told
  int frames = 0;             // frames that sent the terminal anything
};

session &thesession();

// The program's full screen, to appear with the next frame.
void takefullscreen();
// Sends the difference between the virtual screen and the terminal, unless
// a status request is waiting for its answer: the frame then follows it.
void flushframe();
// Shows the frame before a child takes the terminal; a plain screen is
// shown in the terminal's own colours.
void handoverframe();
// Rings the terminal's bell after showing the frame.
void ringterminalbell();
// Sets the terminal up for the program, once: restore at exit, unbuffered
// output, raw keys.
void startsession();

}  // namespace platform
