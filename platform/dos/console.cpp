// The console operations the programs call, over the virtual screen.
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "session.h"
#include "textformat.h"

using platform::thesession;

void window(int left, int top, int right, int bottom) {
  platform::beginfullscreen();
  platform::setwindow(thesession().virtualscreen, left, top, right, bottom);
}

void textcolor(int colour) {
  platform::startsession();
  platform::setforeground(thesession().virtualscreen, colour);
}

void textbackground(int colour) {
  platform::startsession();
  platform::setbackground(thesession().virtualscreen, colour);
}

void clrscr() {
  platform::beginfullscreen();
  platform::clearwindow(thesession().virtualscreen);
}

int cprintf(const char *format, ...) {
  platform::beginfullscreen();
  // Kept from call to call: a page is 22 calls, each of a row.
  static std::string &text = *new std::string;
  va_list args;
  va_start(args, format);
  platform::vformatinto(text, format, args);
  va_end(args);
  platform::putstring(thesession().virtualscreen, text);
  return static_cast<int>(text.size());
}
