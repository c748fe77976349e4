// The DOS layer's printer calls: the BIOS service and the printer device,
// on the console's device.
#include <cstring>

#include "consoledevice.h"
#include "printer.h"
#include "printing.h"

int biosprint(int cmd, int abyte, int port) {
  if (port != 0) return lpttimeout;
  const platform::consoledevice &device = platform::thedevice();
  if (cmd == 0) {
    char byte = static_cast<char>(abyte);
    device.printbytes(&byte, 1);
  } else if (cmd == 2) {
    device.endprintjob();
  }
  return device.printerstatus();
}

void prnwrite(const char *bytes, std::size_t count) {
  if (count > 0) platform::thedevice().printbytes(bytes, count);
}

void prnputs(const char *text) { prnwrite(text, std::strlen(text)); }

void prnendjob() { platform::thedevice().endprintjob(); }

// Only a name for the user: no device needs to see it.
void prntitle(const char *name) { platform::printertitle(name); }
