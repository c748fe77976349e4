// The DOS layer's runtime services: text files, standard output, the
// environment, the command interpreter and the end of the program.
#include "runtime.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "consoledevice.h"
#include "filenames.h"
#include "session.h"
#include "textfile.h"
#include "terminal.h"
#include "textformat.h"

namespace {

// While the program holds the full screen, standard output is the console:
// its text goes through the console's character rules, so nothing written
// reaches the terminal as a control code.
void writestdout(const std::string &text) {
  platform::startconsole();
  platform::session &s = platform::thesession();
  if (s.drawn) platform::putstring(s.virtualscreen, text);
  platform::thedevice().standardoutput(text, s.drawn);
}

// A wait for a file, the keyboard live meanwhile.
platform::inputwait waitforfile(int fd) {
  platform::startconsole();
  return platform::thedevice().waitforinput(fd);
}

// Shown on the cleared screen until a key is pressed, the whole key taken.
void showcouldnotrun(const std::string &command, int error) {
  std::string reason = error == ENOENT ? "not found" : std::strerror(error);
  platform::putstring(platform::thesession().virtualscreen, command + ": " + reason + "\r\nPress any key to continue...");
  if (getch() == 0) getch();
}

}  // namespace

namespace dos {

void takecommandline(int numargs, char **args) { platform::consolearguments(numargs, args); }

std::FILE *fopen(const char *name, const char *mode) {
  platform::setreadingwait(waitforfile);
  return platform::opendosfile(name, mode);
}

void setreadingnotice(void (*notice)(const char *name)) { platform::setreadingnotice(notice); }

int isatty(int handle) {
  return platform::thedevice().isterminal(handle) ? 1 : 0;
}

bool usecontrollingterminal() { return platform::usecontrollingterminal(); }

int printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::vformat(format, args);
  va_end(args);
  writestdout(text);
  return static_cast<int>(text.size());
}

int puts(const char *text) {
  writestdout(std::string(text) + "\n");
  return 0;
}

const char *getenv(const char *name) {
  const char *value = std::getenv(name);
  if (std::strcmp(name, "COMSPEC") != 0 || (value && *value)) return value;
  const char *shell = std::getenv("SHELL");
  return shell && *shell ? shell : "/bin/sh";
}

int putenv(const char *setting) {
  const char *equals = std::strchr(setting, '=');
  if (equals == setting || *setting == '\0') return -1;
  if (!equals) return ::unsetenv(setting);
  std::string name(setting, equals);
  return ::setenv(name.c_str(), equals + 1, 1);
}

int system(const char *command) {
  platform::startconsole();
  if (!command) return ::access(dos::getenv("COMSPEC"), X_OK) == 0;
  platform::commandrun run = platform::thedevice().runcommand(command);
  if (run.execerror != 0) showcouldnotrun(run.program, run.execerror);
  return run.status;
}

void exit(int status) {
  platform::thedevice().exit(status);
  std::abort();  // no device returns from exit
}

}  // namespace dos
