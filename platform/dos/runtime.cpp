// Standard output, the environment and the end of the program.
#include "runtime.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filenames.h"
#include "session.h"
#include "terminal.h"
#include "testing.h"
#include "textformat.h"

namespace {

// While the program holds the full screen, standard output is the console:
// its text goes through the console's character rules, so nothing written
// reaches the terminal as a control code.
void writestdout(const std::string &text) {
  platform::startsession();
  platform::session &s = platform::thesession();
  if (s.scripted) s.output += text;
  if (s.drawn) {
    platform::putstring(s.virtualscreen, text);
  } else if (s.scripted) {
    for (char c : text) s.bells += c == '\a';
  } else {
    platform::writeall(STDOUT_FILENO, text);
  }
}

}  // namespace

namespace dos {

void takecommandline(int numargs, char **args) { platform::consolearguments(numargs, args); }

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

void exit(int status) {
  if (platform::thesession().scripted) throw platformtest::exitcalled{status};
  std::exit(status);
}

}  // namespace dos
