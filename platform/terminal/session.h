// The terminal layer: the console's program-wide state as the terminal
// sees it: the virtual screen, what the terminal shows, the keys read from
// it, and the frames sent to it.
#pragma once
#include <deque>
#include <string>

#include "core/pacing.h"
#include "core/renderer.h"
#include "core/screen.h"

namespace platform {

// Or'ed into the code of a character that came in a paste, not from a key:
// the console decides where a paste may be typed.
constexpr int pasted_code = 0x1000;

struct Session {
  Screen virtual_screen;
  TermView shown;
  RenderOptions options;
  bool drawn = false;             // the program has used the full screen
  std::deque<int> keys;           // codes decoded, not yet read
  std::string key_bytes;          // bytes read from the keyboard, not yet decoded
  bool in_paste = false;          // key_bytes go on with a paste's text
  bool paste_line_ended = false;  // and its first line has ended
  bool bell_rung = false;         // rung since the program last read a key
  bool too_small = false;         // the terminal was too small at the last frame
  // The terminal's size, asked for again at every full redraw: a resize,
  // a return from a stop or a shell all start with one.
  int columns = 0, rows = 0;
  // Pacing: frames end with a status request (the first begins with one
  // too), and the answers tell the link's round trip and rate: a frame
  // takes at most what the link carries in a round trip, its first rows,
  // and waits while two such are unanswered. A terminal that has never
  // answered, or whose oldest request is overdue, is silent: frames go out
  // as they are made and nothing waits for it. Where answers come back at once, frames cannot
  // queue: requests are then only sent now and then, to notice a link that became slow.
  LinkPace pace;
  int status_capable = -1;  // whether the terminal can answer: -1 not yet told
  int frames = 0;           // frames that sent the terminal anything
};

Session &the_session();

// The program's full screen, to appear with the next frame.
void take_full_screen();
// Sends the difference between the virtual screen and the terminal, unless
// a status request is waiting for its answer: the frame then follows it.
void flush_frame();
// Shows the frame before a child takes the terminal; a plain screen is
// shown in the terminal's own colours.
void handover_frame();
// Rings the terminal's bell after showing the frame.
void ring_terminal_bell();
// Sets the terminal up for the program, once: restore at exit, unbuffered
// output, raw keys.
void start_session();

}  // namespace platform
