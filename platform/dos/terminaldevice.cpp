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

[[noreturn]] void exitnow(int status) { std::exit(status); }

int readkey() {
  if (keyready()) return nextkey();
  printerendjob();
  int code = waitforkey();
  if (code >= 0) return code;
  if (endofinputcode < 0) exitnow(0);
  code = endofinputcode;
  endofinputcode = -1;
  return code;
}

void standardoutput(std::string_view text, bool onscreen) {
  if (!onscreen) writeall(STDOUT_FILENO, text);
}

bool isterminal(int handle) { return ::isatty(handle) == 1; }

commandrun runcommand(const char *command) {
  printerendjob();
  return platform::runcommand(command);
}

const consoledevice terminalconsole{
    .start = startsession,
    .takefullscreen = takefullscreen,
    .readkey = readkey,
    .waitforinput = waitforinput,
    .bell = ringterminalbell,
    .standardoutput = standardoutput,
    .isterminal = isterminal,
    .runcommand = runcommand,
    .exit = exitnow,
    .printbytes = printerwrite,
    .endprintjob = printerendjob,
    .printerstatus = printerreadstatus,
};

}  // namespace

const consoledevice &terminaldevice() { return terminalconsole; }

void endofinputaskey(int code) { endofinputcode = code; }

}  // namespace platform
