// Reads the first printer port's status once and names each bit that is set.
#include "lptstat.h"

#include "platform/console.h"
#include "platform/printer.h"
#include "platform/runtime.h"

namespace {

struct statusline {
  int bit;
  const char *line;
};

// In the order they are reported; bits 0x02 and 0x04 carry nothing.
constexpr statusline statuslines[] = {
    {lpttimeout, "Device time out.\n"}, {lptioerror, "I/O error.\n"},
    {lptselected, "Selected.\n"},       {lptpaperout, "Out of paper.\n"},
    {lptacknowledge, "Acknowledge.\n"}, {lptnotbusy, "Not busy.\n"},
};

}  // namespace

void reportstatus(int status) {
  for (const statusline &s : statuslines)
    if (status & s.bit) dos::printf("%s", s.line);
}

int lptstatmain() {
  int abyte = 0;
  dos::printf("Turn on your printer. Press any key to continue...\n");
  getch();
  int status = biosprint(2, abyte, 0);
  reportstatus(status);
  return 0;
}
