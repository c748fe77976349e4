// The DOS layer's console operations, over the virtual screen, and the
// device they reach.
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "consoledevice.h"
#include "session.h"
#include "textformat.h"

namespace platform {

namespace {

const consoledevice *current = nullptr;
bool started = false;

}  // namespace

const consoledevice &thedevice() { return current ? *current : terminaldevice(); }

void setconsoledevice(const consoledevice &device) {
  session fresh;
  std::swap(thesession(), fresh);
  current = &device;
  started = false;
}

void startconsole() {
  if (started) return;
  started = true;
  thesession().virtualscreen.onbell = ringbell;
  thedevice().start();
}

void beginfullscreen() {
  startconsole();
  session &s = thesession();
  if (s.drawn) return;
  s.drawn = true;
  thedevice().takefullscreen();
}

void ringbell() {
  session &s = thesession();
  if (s.bellrung) return;
  s.bellrung = true;
  thedevice().bell();
}

}  // namespace platform

using platform::thesession;

void window(int left, int top, int right, int bottom) {
  platform::beginfullscreen();
  platform::setwindow(thesession().virtualscreen, left, top, right, bottom);
}

void textcolor(int colour) {
  platform::startconsole();
  platform::setforeground(thesession().virtualscreen, colour);
}

void textbackground(int colour) {
  platform::startconsole();
  platform::setbackground(thesession().virtualscreen, colour);
}

void clrscr() {
  platform::beginfullscreen();
  platform::clearwindow(thesession().virtualscreen);
}

int cprintf(const char *format, ...) {
  platform::beginfullscreen();
  platform::screen &screen = thesession().virtualscreen;
  va_list args;
  va_start(args, format);
  // A page is 22 calls with only strings, each of a row: their pieces go
  // onto the screen as they stand, without a copy.
  if (platform::onlystrings(format)) {
    std::size_t length = 0;
    platform::eachstringpiece(format, args, [&](std::string_view piece) {
      platform::putstring(screen, piece);
      length += piece.size();
    });
    va_end(args);
    return static_cast<int>(length);
  }
  // Kept from call to call, so that formatting allocates nothing.
  static std::string &text = *new std::string;
  platform::vformatinto(text, format, args);
  va_end(args);
  platform::putstring(screen, text);
  return static_cast<int>(text.size());
}

void cputglyphs(const char *text) {
  platform::beginfullscreen();
  platform::putglyphs(thesession().virtualscreen, text);
}

namespace {

// A one-row window wider than a cell on the full screen is a line being
// typed (the file prompt's field): a paste is typed there. Anywhere else
// its characters would be taken for commands, and are dropped.
bool typingaline() {
  const platform::session &s = thesession();
  const platform::screen &v = s.virtualscreen;
  return s.drawn && v.top == v.bottom && v.right > v.left;
}

}  // namespace

int getch() {
  platform::startconsole();
  thesession().bellrung = false;
  for (;;) {
    int code = platform::thedevice().readkey();
    if (code < 0 || !(code & platform::pastedcode)) return code;
    if (typingaline()) return code & ~platform::pastedcode;
  }
}
