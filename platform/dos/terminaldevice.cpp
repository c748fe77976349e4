// The DOS layer's real device: the console's calls on the user's terminal,
// the command interpreter and the printer. Print jobs end here, before the
// program waits for a key or hands the terminal to a command.
#include <unistd.h>

#include <cstdlib>

#include "consoledevice.h"
#include "keyboard.h"
#include "keyreader.h"
#include "printing.h"
#include "session.h"
#include "shell.h"
#include "terminal.h"

namespace platform {

namespace {

int endofinputcode = -1;  // the key the end of input reads as, if any

struct terminalconsole final : consoledevice {
  void start() override { startsession(); }
  void takefullscreen() override { platform::takefullscreen(); }

  int readkey() override {
    if (keyready()) return nextkey();
    printerendjob();
    int code = waitforkey();
    if (code >= 0) return code;
    if (code == leaverequested) exit(0);
    if (endofinputcode < 0) exit(0);
    code = endofinputcode;
    endofinputcode = -1;
    return code;
  }

  inputwait waitforinput(int fd) override { return platform::waitforinput(fd); }

  void bell() override { ringterminalbell(); }

  void standardoutput(std::string_view text, bool onscreen) override {
    if (!onscreen) writeall(STDOUT_FILENO, text);
  }

  bool isterminal(int handle) override { return ::isatty(handle) == 1; }

  commandrun runcommand(const char *command) override {
    printerendjob();
    return platform::runcommand(command);
  }

  void exit(int status) override { std::exit(status); }

  void printbytes(const char *bytes, std::size_t count) override { printerwrite(bytes, count); }
  void endprintjob() override { printerendjob(); }
  int printerstatus() override { return printerreadstatus(); }
};

}  // namespace

consoledevice &terminaldevice() {
  static terminalconsole &device = *new terminalconsole;
  return device;
}

void endofinputaskey(int code) { endofinputcode = code; }

}  // namespace platform
