// Help, printing and the shell.
#include <optional>
#include <string>

#include "panels.h"
#include "platform/console.h"
#include "platform/printer.h"
#include "platform/runtime.h"
#include "view.h"

namespace {

// A status with even one of these bits set counts as not ready.
constexpr int notready = lpttimeout | lptioerror | lptpaperout | lptacknowledge;

}  // namespace

void helpscreen() {
  // 60 columns, the 58 inside plus two sides, so full rows wrap without line breaks. The box takes
  // 13 of the 14 rows; the spare one takes the last wrap, which would otherwise scroll the box.
  window(11, 7, 70, 20);
  textcolor(15);
  textbackground(4);
  boxtop(58);
  for (int row = 8; row <= 18; ++row) writerow(doublevertical + repeated(' ', 58) + doublevertical);
  boxbottom(58);
  window(12, 8, 69, 18);
  cprintf("\n\r");
  cprintf("            Key:  Function:\n\r");
  cprintf("%s", (repeated(' ', 12) + repeated(singlehorizontal, 4) + "  " +
                 repeated(singlehorizontal, 28) + "\n\r")
                    .c_str());
  cprintf("            Home  Displays beginning of file\n\r");
  cprintf("             End  Displays end of file\n\r");
  cprintf("            PgUp  Moves display back a page\n\r");
  cprintf("            PgDn  Moves display forward a page\n\r");
  cprintf("              Up  Moves display back a line\n\r");
  cprintf("            Down  Moves display forward a line\n\r");
  cprintf("\n                             Press any key to continue...");
  getch();
  redrawpage();
}

// Returns 1 without drawing when the printer is ready. Otherwise it waits for a key, restores the
// page and returns 0, so the caller has nothing to clean up.
int testprint(int status) {
  if ((status & notready) == 0) return 1;
  textcolor(15);
  textbackground(4);
  window(30, 11, 50, 14);
  boxtop(19);
  writerow(doublevertical + std::string(" Printer not ready ") + doublevertical);
  boxbottom(19);
  // Parks the cursor on the blank after "ready", the last cell inside the right border.
  window(49, 12, 49, 12);
  getch();
  redrawpage();
  return 0;
}

void printfile() {
  int abyte = 0;
  int status = biosprint(2, abyte, 0);
  if (!testprint(status)) return;
  // numlines is the last index, hence <=; at -1 only the form feed goes out.
  for (int i = 0; i <= numlines; ++i) {
    dos::print_text(ptrarray[i]);
    dos::print_text("\r");
  }
  dos::print_text("\f");
}

// Leaves the full-screen window selected and cleared; the caller must redraw frame and page.
void dosshell() {
  const char *comspec = dos::getenv("COMSPEC");
  // Kept as a copy: setting PROMPT may free the environment's own string.
  const char *current = dos::getenv("PROMPT");
  std::optional<std::string> oldprompt;
  if (current) oldprompt = current;
  static char prompt[] = "PROMPT=Type EXIT to return to VIEW.$_$P$G";
  dos::putenv(prompt);
  textcolor(7);
  textbackground(0);
  window(1, 1, 80, 25);
  clrscr();
  dos::system(comspec);
  clrscr();
  // An unset PROMPT is unset again, an empty one empty again.
  dos::putenv(oldprompt ? ("PROMPT=" + *oldprompt).c_str() : "PROMPT");
}
