// The console's program-wide state, shared by the console, the keyboard and
// the runtime services: the virtual screen, what the terminal shows, and
// whether the program runs against a terminal or a test script.
#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "renderer.h"
#include "screen.h"

namespace platform {

struct session {
  screen virtualscreen;
  termview shown;
  renderoptions options;
  bool scripted = false;      // keys from a test script, nothing to a terminal
  bool drawn = false;         // the program has used the full screen
  std::deque<int> keys;       // codes decoded or scripted, not yet read
  std::string keybytes;       // bytes read from the keyboard, not yet decoded
  std::string output;         // standard output, when scripted
  int bells = 0;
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
  // Commands run through system when scripted, each with PROMPT as it was.
  std::vector<std::pair<std::string, std::string>> commands;
};

session &thesession();

// Makes the program's full screen appear, once, at the first drawing call.
void beginfullscreen();
// Sends the difference between the virtual screen and the terminal, unless
// a status request is waiting for its answer: the frame then follows it.
void flushframe();
// A status request went out or its answer came: pacing's bookkeeping.
void statusrequested();
void statusanswered();
// Milliseconds left to wait for the answer to the status request out; -1
// when none is awaited. Marks the request overdue once the time is up.
int statuswaitleft();
// Reads the answer to a status request still awaited, keeping any keys
// that come with it, so that it never reaches whoever has the terminal
// next. Called before the terminal is handed over: at the end, to a child,
// on a stop.
void settlestatus();
// The same from the stop signal's handler, and async-signal-safe: the bytes
// read meanwhile wait in a stash for takestashedkeys, which the key reader
// calls before decoding.
void settlestatusonstop();
void takestashedkeys();
// Shows the frame before a child takes the terminal; a plain screen is
// shown in the terminal's own colours.
void handoverframe();
// Rings the terminal's bell after showing the frame.
void ringbell();
// Sets everything up on first use: restore at exit, unbuffered output.
void startsession();

}  // namespace platform
