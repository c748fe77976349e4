// The terminal layer: frames from the virtual screen to the terminal, the
// screen handed to a child, and the start and end of the terminal session.
#include "terminal/session.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/pacedframe.h"
#include "core/shownarea.h"
#include "terminal/capabilities.h"
#include "terminal/localecharset.h"
#include "terminal/status.h"
#include "terminal/terminal.h"
#include "terminal/terminal_state.h"

namespace platform {

namespace {

// A program started with a standard descriptor closed would get its first
// file or pipe there, and take that for the keyboard or the screen.
bool open_missing_standard_fds() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
      ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  return true;
}

[[maybe_unused]] const bool standard_fds_open = open_missing_standard_fds();

bool isblank(unsigned char ch) { return ch == ' ' || ch == 0 || ch == 255; }

bool is_plain(const Screen &s) {
  for (const Cell &c : s.cells)
    if (c.attr != 0x07) return false;
  return true;
}

// A program that ends on a plain light-grey-on-black screen leaves its words
// there, as they stayed on a DOS screen: its text is carried over to the
// terminal's own screen. A program that ends on a coloured screen leaves
// nothing behind. They are plain text in the terminal's character set.
std::string last_words(const Screen &s) {
  const GlyphTable &codes = plain_glyph_codes(terminal_charset());
  if (!is_plain(s)) return {};
  int last_row = 0;
  for (int row = 1; row <= screen_rows; ++row)
    for (int col = 1; col <= screen_cols; ++col)
      if (!isblank(s.at(col, row).ch)) last_row = row;
  std::string text;
  for (int row = 1; row <= last_row; ++row) {
    int last_col = 0;
    for (int col = 1; col <= screen_cols; ++col)
      if (!isblank(s.at(col, row).ch)) last_col = col;
    for (int col = 1; col <= last_col; ++col) text += bytes_of(codes[s.at(col, row).ch]);
    text += '\n';
  }
  return text;
}

// A terminal a row or two or a column or two short shows what it can of
// the screen: all that carries something, without the frame's edges and
// blank rows where there are (see shownarea.h). The DOS console scrolled
// its window to keep the cursor in view, as it does past that.
const Screen &area_shown(const Session &s, const ShownArea &area) {
  if (s.rows >= screen_rows && s.columns >= screen_cols) return s.virtual_screen;
  Screen &window = terminal_state.short_window;
  take_shown_area(s.virtual_screen, area, window);
  return window;
}

// Sends bytes to the screen and counts them for pacing. Bytes that did not
// reach the terminal leave it showing something else; a request cut off
// with the rest gets no answer.
void send(Session &s, std::string_view bytes) {
  if (send_to_screen(bytes))
    note_sent(bytes);
  else
    s.shown.valid = false;
}

// Sends what differs, or, when `paced`, as much of it as the link has room
// for; true when rows were left for another frame.
bool draw_frame(bool ask_status, bool paced) {
  Session &s = the_session();
  if (!s.drawn || !holds_screen()) {
    send_to_screen({});
    return false;
  }
  if (!s.shown.valid || s.columns == 0) terminal_size(s.columns, s.rows);
  ShownArea area = choose_shown_area(s.virtual_screen, s.columns, s.rows);
  if (!area.fits) {
    if (!s.too_small) send(s, render_too_small(s.columns, s.rows, s.shown));
    s.too_small = true;
    return false;
  }
  s.too_small = false;
  s.options.columns = s.columns;
  s.options.rows = s.rows;
  bool first = ask_status && first_status();
  long long room = paced ? frame_room() : -1;
  if (room >= 0) room = std::max(room - (ask_status ? 4 : 0), 0LL);
  bool cut = false;
  std::string frame = render_within(area_shown(s, area), s.shown, s.options, room, cut);
  if (frame.empty()) return false;
  // The requests go in the frame's own write. The first one goes ahead of
  // the first frame: its answer tells the round trip alone.
  if (first) frame.insert(0, status_request);
  if (ask_status) frame += status_request;
  send(s, frame);
  ++s.frames;
  return cut;
}

// The last screen is not drawn: the terminal's own screen comes back at
// once, cleared, with the words the program left on it.
void finish() {
  Session &s = the_session();
  settle_status();
  restore_terminal(s.drawn && holds_screen() ? last_words(s.virtual_screen) : std::string());
}

}  // namespace

Session &the_session() { return terminal_state.session; }

void start_session() {
  if (terminal_state.session_started) return;
  terminal_state.session_started = true;
  if (screen_is_terminal()) std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::atexit(finish);
  // Keys typed while the program starts are not echoed either.
  take_keyboard();
}

void take_full_screen() {
  // Only a program that draws the full screen reads the terminal's
  // capabilities: one that writes lines pays nothing for them.
  the_session().options = terminal_render_options();
  the_session().options.characters = terminal_charset();
  take_screen();
  the_session().shown.valid = false;
}

void flush_frame() {
  // A frame cut to the room on the link leaves rows for the next, while
  // room remains; else they wait for answers.
  for (int part = 0; part < screen_rows && !frame_waits(); ++part)
    if (!draw_frame(want_status(), true)) return;
}

void handover_frame() {
  Session &s = the_session();
  if (!s.drawn || !holds_screen()) return;
  settle_status();
  if (!is_plain(s.virtual_screen)) {
    draw_frame(false, false);
    return;
  }
  // A plain light-grey-on-black screen is the ordinary terminal: the child
  // gets it in the terminal's own colours, so that its output, which uses
  // them too, doesn't stand out against it.
  std::string text = last_words(s.virtual_screen);
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  out +=
      "\x1b[" + std::to_string(s.virtual_screen.y) + ";" + std::to_string(s.virtual_screen.x) + "H";
  send(s, out);
  s.shown.valid = false;
}

void ring_terminal_bell() {
  flush_frame();
  write_all(screen_fd(), "\a");
}

}  // namespace platform
