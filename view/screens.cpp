// The frame, the file prompt panel with its line input, and the sign-off.
#include <string>

#include "panels.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "view.h"

namespace {

// At 77 characters it stops short of column 80 of row 25, where a wrap would scroll the frame up.
const char keyline[] =
    "   F1: Help        F2: Open        F3: Shell        F4: Print"
    "        F5: Exit";

}  // namespace

void drawviewscreen() {
  window(1, 1, 80, 25);
  textcolor(15);
  textbackground(4);
  clrscr();
  writerow(repeated(mediumshade, 80));
  for (int row = 2; row <= 24; ++row) writerow(mediumshade + repeated(' ', 78) + mediumshade);
  writerow(keyline);
  // 23 rows for a page of 22 entries: the line break after the last entry needs the extra row.
  window(2, 2, 79, 24);
  textcolor(15);
  textbackground(1);
  clrscr();
}

void drawopenscreen() {
  window(2, 12, 79, 15);
  textcolor(15);
  textbackground(4);
  boxtop(76);
  writerow(doublevertical + std::string(" File to open: ") + repeated(lightshade, 60) + " " +
           doublevertical);
  boxbottom(76);
  // The 60 shaded cells: column 2, plus the border and 15 characters of label, gives 18.
  window(18, 13, 77, 13);
}

// The caller sets buffer[0] to the capacity, terminator included, and provides two bytes more than
// that: 60 allows 59 characters in 62 bytes. The length comes back in buffer[1].
char *cgets(char *buffer) {
  int capacity = static_cast<unsigned char>(buffer[0]);
  char *text = buffer + 2;
  int count = 0;
  for (;;) {
    int code = getch();
    if (code == 13) break;
    if (code == 0) {
      // An extended key arrives as 0 and a second code. Left arrow (75) erases; other codes are
      // swallowed, or Up (72) would type "H".
      if (getch() != 75) continue;
      code = 8;
    }
    if (code == 8) {
      if (count > 0) {
        cprintf("\b \b");
        --count;
      }
    } else if (count < capacity - 1) {
      char typed[2] = {static_cast<char>(code), '\0'};
      cprintf("%s", typed);
      text[count++] = static_cast<char>(code);
    }
  }
  text[count] = '\0';
  buffer[1] = static_cast<char>(count);
  return text;
}

void goexit() {
  window(1, 1, 80, 25);
  textcolor(7);
  textbackground(0);
  clrscr();
  cprintf("Thank you for using VIEW.\n");
  dos::exit(0);
}
