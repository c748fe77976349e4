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
  int frames = 0;             // frames that sent the terminal anything
  // Commands run through system when scripted, each with PROMPT as it was.
  std::vector<std::pair<std::string, std::string>> commands;
};

session &thesession();

// Makes the program's full screen appear, once, at the first drawing call.
void beginfullscreen();
// Sends the difference between the virtual screen and the terminal.
void flushframe();
// Shows the frame before a child takes the terminal; a plain screen is
// shown in the terminal's own colours.
void handoverframe();
// Rings the terminal's bell after showing the frame.
void ringbell();
// Sets everything up on first use: restore at exit, unbuffered output.
void startsession();

}  // namespace platform
