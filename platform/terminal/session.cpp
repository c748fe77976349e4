// The terminal layer: frames from the virtual screen to the terminal, the
// screen handed to a child, and the start and end of the terminal session.
#include "session.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capabilities.h"
#include "localecharset.h"
#include "status.h"
#include "terminal.h"

namespace platform {

namespace {

bool started = false;

// A program started with a standard descriptor closed would get its first
// file or pipe there, and take that for the keyboard or the screen.
bool openmissingstandardfds() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  return true;
}

[[maybe_unused]] const bool standardfdsopen = openmissingstandardfds();

bool isblank(unsigned char ch) { return ch == ' ' || ch == 0 || ch == 255; }

bool isplain(const screen &s) {
  for (const cell &c : s.cells)
    if (c.attr != 0x07) return false;
  return true;
}

// A program that ends on a plain light-grey-on-black screen leaves its words
// there, as they stayed on a DOS screen: its text is carried over to the
// terminal's own screen. A program that ends on a coloured screen leaves
// nothing behind. They are plain text in the terminal's character set.
std::string lastwords(const screen &s) {
  const glyphtable &codes = plainglyphcodes(terminalcharset());
  if (!isplain(s)) return {};
  int lastrow = 0;
  for (int row = 1; row <= screenrows; ++row)
    for (int col = 1; col <= screencols; ++col)
      if (!isblank(s.at(col, row).ch)) lastrow = row;
  std::string text;
  for (int row = 1; row <= lastrow; ++row) {
    int lastcol = 0;
    for (int col = 1; col <= screencols; ++col)
      if (!isblank(s.at(col, row).ch)) lastcol = col;
    for (int col = 1; col <= lastcol; ++col) text += bytesof(codes[s.at(col, row).ch]);
    text += '\n';
  }
  return text;
}

// A terminal one row short shows 24 of the screen's rows: all but the top
// one, where the frame's edge is, unless the cursor is up there; then all
// but the bottom one. The DOS console scrolled its window the same way. A
// screen with nothing on its bottom row (a message on a cleared screen)
// keeps its top row too, unless the cursor is down there.
constexpr int shortrows = screenrows - 1;

bool blankrow(const screen &s, int row) {
  for (int col = 1; col <= screencols; ++col)
    if (!isblank(s.at(col, row).ch)) return false;
  return true;
}

const screen &rowsshown(const session &s) {
  if (s.rows >= screenrows) return s.virtualscreen;
  static screen &window = *new screen;
  const screen &all = s.virtualscreen;
  bool showtop = all.y == 1 || (all.y < screenrows && blankrow(all, screenrows));
  int hidden = showtop ? 0 : 1;
  window.cells = {};
  std::copy(all.cells.begin() + hidden * screencols, all.cells.begin() + (hidden + shortrows) * screencols,
            window.cells.begin());
  window.x = all.x;
  window.y = all.y - hidden;
  return window;
}

void drawframe(bool askstatus) {
  session &s = thesession();
  if (!s.drawn || !holdsscreen()) {
    sendtoscreen({});
    return;
  }
  if (!s.shown.valid || s.columns == 0) terminalsize(s.columns, s.rows);
  if (s.columns < screencols || s.rows < shortrows) {
    if (!s.toosmall) sendtoscreen(rendertoosmall(s.columns, s.rows, s.shown));
    s.toosmall = true;
    return;
  }
  s.toosmall = false;
  s.options.columns = s.columns;
  s.options.rows = s.rows;
  std::string frame = renderframe(rowsshown(s), s.shown, s.options);
  if (frame.empty()) return;
  // The request goes in the frame's own write.
  if (askstatus) frame += statusrequest;
  // Bytes that did not reach the terminal leave it showing something else.
  bool sent = sendtoscreen(frame);
  if (!sent) s.shown.valid = false;
  // A request cut off with the rest of the frame gets no answer.
  if (askstatus && sent) statusrequested();
  ++s.frames;
}

// The last screen is not drawn: the terminal's own screen comes back at
// once, cleared, with the words the program left on it.
void finish() {
  session &s = thesession();
  settlestatus();
  restoreterminal(s.drawn && holdsscreen() ? lastwords(s.virtualscreen) : std::string());
}

}  // namespace

// Never destroyed: the restore path at exit still reads it.
session &thesession() {
  static session &instance = *new session;
  return instance;
}

void startsession() {
  if (started) return;
  started = true;
  if (screenisterminal()) std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::atexit(finish);
  // Keys typed while the program starts are not echoed either.
  takekeyboard();
}

void takefullscreen() {
  // Only a program that draws the full screen reads the terminal's
  // capabilities: one that writes lines pays nothing for them.
  thesession().options = terminalrenderoptions();
  thesession().options.characters = terminalcharset();
  takescreen();
  thesession().shown.valid = false;
}

void flushframe() {
  session &s = thesession();
  if (s.statusasked && statuswaitleft() > 0) return;
  drawframe(wantstatus());
}

void handoverframe() {
  session &s = thesession();
  if (!s.drawn || !holdsscreen()) return;
  settlestatus();
  if (!isplain(s.virtualscreen)) {
    drawframe(false);
    return;
  }
  // A plain light-grey-on-black screen is the ordinary terminal: the child
  // gets it in the terminal's own colours, so that its output, which uses
  // them too, doesn't stand out against it.
  std::string text = lastwords(s.virtualscreen);
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  out += "\x1b[" + std::to_string(s.virtualscreen.y) + ";" + std::to_string(s.virtualscreen.x) + "H";
  sendtoscreen(out);
  s.shown.valid = false;
}

void ringterminalbell() {
  flushframe();
  writeall(screenfd(), "\a");
}

}  // namespace platform
