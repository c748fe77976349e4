// The DOS layer's console operations, over the virtual screen, and the
// device they reach.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "core/textformat.h"
#include "dos/consoledevice.h"
#include "dos/dos_state.h"
#include "terminal/session.h"

namespace platform {

const ConsoleDevice &the_device() {
  return dos_state.device ? *dos_state.device : terminal_device();
}

void set_console_device(const ConsoleDevice &device) {
  Session fresh;
  std::swap(the_session(), fresh);
  dos_state.device = &device;
  dos_state.console_started = false;
}

void start_console() {
  if (dos_state.console_started) return;
  dos_state.console_started = true;
  the_session().virtual_screen.on_bell = ringbell;
  the_device().start();
}

void begin_full_screen() {
  start_console();
  Session &s = the_session();
  if (s.drawn) return;
  s.drawn = true;
  the_device().take_full_screen();
}

void ringbell() {
  Session &s = the_session();
  if (s.bell_rung) return;
  s.bell_rung = true;
  the_device().bell();
}

}  // namespace platform

using platform::the_session;

void window(int left, int top, int right, int bottom) {
  platform::begin_full_screen();
  platform::select_window(the_session().virtual_screen, left, top, right, bottom);
}

void textcolor(int colour) {
  platform::start_console();
  platform::set_foreground_colour(the_session().virtual_screen, colour);
}

void textbackground(int colour) {
  platform::start_console();
  platform::set_background_colour(the_session().virtual_screen, colour);
}

void clrscr() {
  platform::begin_full_screen();
  platform::clear_window(the_session().virtual_screen);
}

int cprintf(const char *format, ...) {
  platform::begin_full_screen();
  platform::Screen &screen = the_session().virtual_screen;
  va_list args;
  va_start(args, format);
  // A page is 22 calls with only strings, each of a row: their pieces go
  // onto the screen as they stand, without a copy.
  if (platform::only_strings(format)) {
    std::size_t length = 0;
    platform::each_string_piece(format, args, [&](std::string_view piece) {
      platform::put_string(screen, piece);
      length += piece.size();
    });
    va_end(args);
    return static_cast<int>(length);
  }
  std::string &text = platform::dos_state.formatted;
  platform::vformat_into(text, format, args);
  va_end(args);
  platform::put_string(screen, text);
  return static_cast<int>(text.size());
}

void dos::put_glyphs(const char *text) {
  platform::begin_full_screen();
  platform::put_glyphs(the_session().virtual_screen, text);
}

namespace {

// A one-row window wider than a cell on the full screen is a line being
// typed (the file prompt's field): a paste is typed there. Anywhere else
// its characters would be taken for commands, and are dropped.
bool typing_a_line() {
  const platform::Session &s = the_session();
  const platform::Screen &v = s.virtual_screen;
  return s.drawn && v.top == v.bottom && v.right > v.left;
}

}  // namespace

int getch() {
  platform::start_console();
  the_session().bell_rung = false;
  for (;;) {
    int code = platform::the_device().read_key();
    if (code < 0 || !(code & platform::pasted_code)) return code;
    if (typing_a_line()) return code & ~platform::pasted_code;
  }
}
