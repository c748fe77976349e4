// The DOS layer's runtime services: text files, standard output, the
// environment, the command interpreter and the end of the program.
#include "platform/runtime.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/textformat.h"
#include "dos/consoledevice.h"
#include "platform/console.h"
#include "services/filenames.h"
#include "services/textfile.h"
#include "terminal/session.h"
#include "terminal/terminal.h"

namespace {

// While the program holds the full screen, standard output is the console:
// its text goes through the console's character rules, so nothing written
// reaches the terminal as a control code.
void write_stdout(const std::string &text) {
  platform::start_console();
  platform::Session &s = platform::the_session();
  if (s.drawn) platform::put_string(s.virtual_screen, text);
  platform::the_device().standard_output(text, s.drawn);
}

// A wait for a file, the keyboard live meanwhile.
platform::InputWait wait_for_file(int fd) {
  platform::start_console();
  return platform::the_device().wait_for_input(fd);
}

// Shown on the cleared screen until a key is pressed, the whole key taken.
void show_could_not_run(const std::string &command, int error) {
  std::string reason = error == ENOENT ? "not found" : std::strerror(error);
  platform::put_string(platform::the_session().virtual_screen,
                       command + ": " + reason + "\r\nPress any key to continue...");
  if (getch() == 0) getch();
}

}  // namespace

namespace dos {

void take_command_line(int numargs, char **args) { platform::console_arguments(numargs, args); }

std::FILE *fopen(const char *name, const char *mode) {
  platform::set_reading_wait(wait_for_file);
  return platform::open_dos_file(name, mode);
}

void set_reading_notice(void (*notice)(const char *name)) { platform::set_reading_notice(notice); }

bool stream_may_grow(std::FILE *stream) { return platform::stream_may_grow(stream); }

bool piece_arrived(std::FILE *stream, int limit, int timeout_ms) {
  return platform::piece_arrived(stream, limit, timeout_ms);
}

bool key_or_more(std::FILE *stream) {
  platform::start_console();
  int fd = platform::stream_descriptor(stream);
  if (fd >= 0 && !platform::the_device().wait_for_key_or_input(fd)) return false;
  // The key may ask for what has not come: that wait begins now.
  platform::restart_reading_wait(stream);
  return true;
}

int isatty(int handle) { return platform::the_device().is_terminal(handle) ? 1 : 0; }

bool use_controlling_terminal() { return platform::use_controlling_terminal(); }

int printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::vformat(format, args);
  va_end(args);
  write_stdout(text);
  return static_cast<int>(text.size());
}

int puts(const char *text) {
  write_stdout(std::string(text) + "\n");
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
  platform::start_console();
  if (!command) return ::access(dos::getenv("COMSPEC"), X_OK) == 0;
  platform::CommandRun run = platform::the_device().run_command(command);
  if (run.exec_error != 0) show_could_not_run(run.program, run.exec_error);
  return run.status;
}

void exit(int status) {
  platform::the_device().exit(status);
  std::abort();  // no device returns from exit
}

}  // namespace dos
