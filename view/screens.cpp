// The frame, the file prompt panel with its line input, and the sign-off.
#include <string>

#include "platform/console.h"
#include "platform/runtime.h"
#include "view.h"

namespace {

constexpr char lightshade = '\xB0';
constexpr char mediumshade = '\xB1';
constexpr char doublevertical = '\xBA';
constexpr char topright = '\xBB';
constexpr char bottomright = '\xBC';
constexpr char bottomleft = '\xC8';
constexpr char topleft = '\xC9';
constexpr char doublehorizontal = '\xCD';

const char keyline[] = "   F1: Help        F2: Open        F3: Shell        F4: Print"
                       "        F5: Exit";

std::string repeated(char c, int count) { return std::string(static_cast<size_t>(count), c); }

void writerow(const std::string &row) { cprintf("%s", row.c_str()); }

}  // namespace

void drawviewscreen() {
  window(1, 1, 80, 25);
  textcolor(15);
  textbackground(4);
  clrscr();
  writerow(repeated(mediumshade, 80));
  for (int row = 2; row <= 24; ++row) writerow(mediumshade + repeated(' ', 78) + mediumshade);
  writerow(keyline);
  window(2, 2, 79, 24);
  textcolor(15);
  textbackground(1);
  clrscr();
}

void drawopenscreen() {
  window(2, 12, 79, 15);
  textcolor(15);
  textbackground(4);
  writerow(topleft + repeated(doublehorizontal, 76) + topright);
  writerow(doublevertical + std::string(" File to open: ") + repeated(lightshade, 60) + " " + doublevertical);
  writerow(bottomleft + repeated(doublehorizontal, 76) + bottomright);
  window(18, 13, 77, 13);
}

char *cgets(char *buffer) {
  int capacity = static_cast<unsigned char>(buffer[0]);
  char *text = buffer + 2;
  int count = 0;
  for (;;) {
    int code = getch();
    if (code == 13) break;
    if (code == 0) {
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
