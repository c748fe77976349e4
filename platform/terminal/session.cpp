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

// Sends bytes to the screen and counts them for pacing. Bytes that did not
// reach the terminal leave it showing something else; a request cut off
// with the rest gets no answer.
void send(session &s, std::string_view bytes) {
  if (sendtoscreen(bytes))
    notesent(bytes);
  else
    s.shown.valid = false;
}

bool rowdiffers(const screen &next, const termview &shown, int row) {
  auto from = next.cells.begin() + (row - 1) * screencols;
  return !std::equal(from, from + screencols, shown.cells.begin() + (row - 1) * screencols);
}

// The frame that brings the terminal to the first `rows` rows of `next`,
// the rest left as the terminal shows them. The cursor waits at the
// start of the next row, where the next piece begins.
std::string renderrows(const session &s, const screen &next, int rows, termview &after) {
  screen part;
  part.cells = s.shown.cells;
  std::copy_n(next.cells.begin(), rows * screencols, part.cells.begin());
  part.x = 1;
  part.y = rows + 1;
  after = s.shown;
  return renderframe(part, after, s.options);
}

// The frame that brings the terminal to `next`, the rows of the virtual
// screen it shows, in at most
// `room` bytes (-1: any): the whole of it where it fits, else as many of
// its first rows as fit, the first that changed at least. The rest waits
// for room on the link, so that a link that is slow to deliver always gets
// the newest rows. `cut` tells whether rows were left.
std::string renderwithin(session &s, const screen &next, long long room, bool &cut) {
  cut = false;
  // Unpaced, or a full redraw, which must go whole: no copies to try with.
  if (room < 0 || !s.shown.valid) return renderframe(next, s.shown, s.options);
  termview after = s.shown;
  std::string whole = renderframe(next, after, s.options);
  if (static_cast<long long>(whole.size()) <= room) {
    s.shown = after;
    return whole;
  }
  int first = 1, last = screenrows;
  while (first < screenrows && !rowdiffers(next, s.shown, first)) ++first;
  while (last > first && !rowdiffers(next, s.shown, last)) --last;
  if (first == last) {  // one row, or only the cursor: nothing to leave
    s.shown = after;
    return whole;
  }
  std::string best = renderrows(s, next, first, after);
  termview bestafter = after;
  for (int low = first + 1, high = last - 1; low <= high;) {
    int rows = (low + high) / 2;
    std::string frame = renderrows(s, next, rows, after);
    if (static_cast<long long>(frame.size()) > room) {
      high = rows - 1;
      continue;
    }
    best = std::move(frame);
    bestafter = after;
    low = rows + 1;
  }
  s.shown = bestafter;
  cut = true;
  return best;
}

// Sends what differs, or, when `paced`, as much of it as the link has room
// for; true when rows were left for another frame.
bool drawframe(bool askstatus, bool paced) {
  session &s = thesession();
  if (!s.drawn || !holdsscreen()) {
    sendtoscreen({});
    return false;
  }
  if (!s.shown.valid || s.columns == 0) terminalsize(s.columns, s.rows);
  if (s.columns < screencols || s.rows < shortrows) {
    if (!s.toosmall) send(s, rendertoosmall(s.columns, s.rows, s.shown));
    s.toosmall = true;
    return false;
  }
  s.toosmall = false;
  s.options.columns = s.columns;
  s.options.rows = s.rows;
  bool first = askstatus && firststatus();
  long long room = paced ? frameroom() : -1;
  if (room >= 0) room = std::max(room - (askstatus ? 4 : 0), 0LL);
  bool cut = false;
  std::string frame = renderwithin(s, rowsshown(s), room, cut);
  if (frame.empty()) return false;
  // The requests go in the frame's own write. The first one goes ahead of
  // the first frame: its answer tells the round trip alone.
  if (first) frame.insert(0, statusrequest);
  if (askstatus) frame += statusrequest;
  send(s, frame);
  ++s.frames;
  return cut;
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
  // A frame cut to the room on the link leaves rows for the next, while
  // room remains; else they wait for answers.
  for (int part = 0; part < screenrows && !framewaits(); ++part)
    if (!drawframe(wantstatus(), true)) return;
}

void handoverframe() {
  session &s = thesession();
  if (!s.drawn || !holdsscreen()) return;
  settlestatus();
  if (!isplain(s.virtualscreen)) {
    drawframe(false, false);
    return;
  }
  // A plain light-grey-on-black screen is the ordinary terminal: the child
  // gets it in the terminal's own colours, so that its output, which uses
  // them too, doesn't stand out against it.
  std::string text = lastwords(s.virtualscreen);
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  out += "\x1b[" + std::to_string(s.virtualscreen.y) + ";" + std::to_string(s.virtualscreen.x) + "H";
  send(s, out);
  s.shown.valid = false;
}

void ringterminalbell() {
  flushframe();
  writeall(screenfd(), "\a");
}

}  // namespace platform
