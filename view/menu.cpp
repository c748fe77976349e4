// The command loop and start-up.
#include "platform/console.h"
#include "platform/printer.h"
#include "platform/runtime.h"
#include "view.h"

namespace {

// Counts the terminator, so a typed name has at most 59 characters. Buffers need two bytes more
// for the capacity and length that cgets keeps in front.
constexpr int promptcapacity = 60;

// The name as its glyphs: a carriage return, line feed or backspace in it
// would move the cursor over the message and hide which name failed.
void openerror(const char *name) {
  cprintf("Error opening file ");
  dos::put_glyphs(name);
  cprintf("!");
}

// The returned name points into buffer and is overwritten by the next prompt that uses the same
// one.
char *promptforname(char *buffer) {
  drawopenscreen();
  buffer[0] = promptcapacity;
  return cgets(buffer);
}

void loadfile(const char *name) {
  dos::set_print_title(name);
  if (dos::stream_may_grow(fp)) {
    readstart();
  } else {
    streaming = false;
    numlines = readfile(fp, ptrarray) - 1;
  }
  displayfile();
}

void openanother(char **argc, char *buffer) {
  argc[1] = promptforname(buffer);
  std::FILE *temp = fp;
  while (!(fp = dos::fopen(argc[1], "r"))) {
    if (argc[1][0] == '\0') {
      fp = temp;
      redrawpage();
      return;
    }
    clrscr();
    openerror(argc[1]);
    getch();
    argc[1] = promptforname(buffer);
  }
  if (temp) std::fclose(temp);
  loadfile(argc[1]);
}

}  // namespace

void menu(char **argc) {
  // The names typed at the prompt live here while they are slot 1.
  char buffer[promptcapacity + 2];
  for (;;) {
    while (streaming && !dos::key_or_more(fp)) takearrived();
    int keypress = getch();
    // A move past what has come so far waits for it, and so does F4,
    // which prints the whole document.
    if (streaming && (keypress == 79 || keypress == 62)) waitformore(maxentries);
    if (streaming && keypress == 80) waitformore(bottom + 1);
    if (streaming && keypress == 81) waitformore(bottom + pagelines);
    switch (keypress) {
      case 59: helpscreen(); break;
      case 60: openanother(argc, buffer); break;
      case 61:
        dosshell();
        drawviewscreen();
        redrawpage();
        break;
      case 62: printfile(); break;
      case 63: goexit();
      case 71: displayfile(); break;
      case 72: shift(-1); break;
      case 73: shift(-22); break;
      case 79: shift(0); break;
      case 80: shift(1); break;
      case 81: shift(22); break;
      default: break;
    }
  }
}

void viewmain(int numargs, char **argc) {
  char buffer[promptcapacity + 2];
  dos::set_reading_notice(readingnotice);
  // Piped in without a file name, standard input is the document.
  static char standardinput[] = "-";
  drawviewscreen();
  if (numargs < 2) argc[1] = dos::isatty(0) ? promptforname(buffer) : standardinput;
  while (!(fp = dos::fopen(argc[1], "r"))) {
    if (numargs > 1) drawopenscreen();
    if (argc[1][0] != '\0') {
      drawopenscreen();
      clrscr();
      openerror(argc[1]);
      getch();
    } else {
      clrscr();
      cprintf("Exit? (y/N): ");
      int quit = getch();
      if (quit == 'y' || quit == 'Y') goexit();
    }
    argc[1] = promptforname(buffer);
  }
  loadfile(argc[1]);
  menu(argc);
}
