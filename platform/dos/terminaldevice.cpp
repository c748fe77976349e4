// The DOS layer's real device: the console's calls on the user's terminal,
// the command interpreter and the printer. Print jobs end here, before the
// program waits for a key or hands the terminal to a command.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "consoledevice.h"
#include "keyboard.h"
#include "keyreader.h"
#include "localecharset.h"
#include "printerstatus.h"
#include "printing.h"
#include "session.h"
#include "shell.h"
#include "terminal.h"

namespace platform {

namespace {

int endofinputcode = -1;  // the key the end of input reads as, if any

// A print job that could not be held in memory: the rest of its bytes are
// dropped until it ends, and the next status read says the printer is not
// ready, as for a job that failed on its way.
bool jobunmade = false;
bool unmadeunreported = false;

void printbytes(const char *bytes, std::size_t count) {
  if (jobunmade) return;
  try {
    printerwrite(bytes, count);
  } catch (const std::bad_alloc &) {
    jobunmade = unmadeunreported = true;
  }
}

void endprintjob() {
  try {
    printerendjob();
  } catch (const std::bad_alloc &) {
    unmadeunreported = true;
  }
  jobunmade = false;
}

int printerstatus() {
  int status = printerreadstatus();
  if (!unmadeunreported) return status;
  unmadeunreported = false;
  return status | lptioerror;
}

// Whatever ends the program unforeseen (out of memory above all) says so
// on the terminal's own screen, restored first: said before, the message
// went with the full screen.
[[noreturn]] void onterminate() {
  restoreterminal();
  const char *what = "ended by an unexpected error";
  try {
    if (std::exception_ptr error = std::current_exception()) std::rethrow_exception(error);
  } catch (const std::bad_alloc &) {
    what = "out of memory";
  } catch (...) {
  }
  std::fprintf(stderr, "%s: %s\n", shownprogramname(), what);
  std::_Exit(1);
}

void start() {
  shownprogramname();  // worked out while memory is there
  std::set_terminate(onterminate);
  startsession();
}

[[noreturn]] void exitnow(int status) { std::exit(status); }

int readkey() {
  if (keyready()) return nextkey();
  endprintjob();
  int code = waitforkey();
  if (code >= 0) return code;
  if (code == leaverequested) exitnow(0);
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
  endprintjob();
  return platform::runcommand(command);
}

const consoledevice terminalconsole{
    .start = start,
    .takefullscreen = takefullscreen,
    .readkey = readkey,
    .waitforinput = waitforinput,
    .bell = ringterminalbell,
    .standardoutput = standardoutput,
    .isterminal = isterminal,
    .runcommand = runcommand,
    .exit = exitnow,
    .printbytes = printbytes,
    .endprintjob = endprintjob,
    .printerstatus = printerstatus,
};

}  // namespace

const consoledevice &terminaldevice() { return terminalconsole; }

void endofinputaskey(int code) { endofinputcode = code; }

}  // namespace platform
