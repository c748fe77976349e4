// The DOS layer's real device: the console's calls on the user's terminal,
// the command interpreter and the printer. Print jobs end here, before the
// program waits for a key or hands the terminal to a command.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "core/printerstatus.h"
#include "dos/consoledevice.h"
#include "dos/dos_state.h"
#include "platform/keyboard.h"
#include "services/printing.h"
#include "services/shell.h"
#include "terminal/keyreader.h"
#include "terminal/localecharset.h"
#include "terminal/session.h"
#include "terminal/terminal.h"

namespace platform {

namespace {

void print_bytes(const char *bytes, std::size_t count) {
  if (dos_state.job_unmade) return;
  try {
    printer_write(bytes, count);
  } catch (const std::bad_alloc &) {
    dos_state.job_unmade = dos_state.unmade_unreported = true;
  }
}

void end_print_job() {
  try {
    printer_end_job();
  } catch (const std::bad_alloc &) {
    dos_state.unmade_unreported = true;
  }
  dos_state.job_unmade = false;
}

int printer_status() {
  int status = printer_read_status();
  if (!dos_state.unmade_unreported) return status;
  dos_state.unmade_unreported = false;
  return status | lptioerror;
}

// Whatever ends the program unforeseen (out of memory above all) says so
// on the terminal's own screen, restored first: said before, the message
// went with the full screen.
[[noreturn]] void on_terminate() {
  restore_terminal();
  const char *what = "ended by an unexpected error";
  try {
    if (std::exception_ptr error = std::current_exception()) std::rethrow_exception(error);
  } catch (const std::bad_alloc &) {
    what = "out of memory";
  } catch (...) {
  }
  std::fprintf(stderr, "%s: %s\n", shown_program_name(), what);
  std::_Exit(1);
}

}  // namespace

// The linked-in runtime's default terminate handler is the one caller of
// its demangler, and the programs replace that handler before anything can
// throw; linked with --wrap=__cxa_demangle, the call comes here, and the
// handler would show a type's name as the compiler wrote it.
// NOLINTNEXTLINE(readability-identifier-naming): the name the linker asks for.
extern "C" char *__wrap___cxa_demangle(const char *, char *, std::size_t *, int *status) {
  if (status != nullptr) *status = -2;
  return nullptr;
}

namespace {

void start() {
  shown_program_name();  // worked out while memory is there
  std::set_terminate(on_terminate);
  start_session();
}

[[noreturn]] void exit_now(int status) { std::exit(status); }

int read_key() {
  if (key_ready()) return next_key();
  end_print_job();
  int code = wait_for_key();
  if (code >= 0) return code;
  if (code == leave_requested) exit_now(0);
  if (dos_state.end_of_input_code < 0) exit_now(0);
  code = dos_state.end_of_input_code;
  dos_state.end_of_input_code = -1;
  return code;
}

bool key_or_input(int fd) {
  if (key_ready()) return true;
  end_print_job();
  return wait_for_key_or_input(fd);
}

void standard_output(std::string_view text, bool on_screen) {
  if (!on_screen) write_all(STDOUT_FILENO, text);
}

bool is_terminal(int handle) { return ::isatty(handle) == 1; }

CommandRun run_command(const char *command) {
  end_print_job();
  return platform::run_command(command);
}

const ConsoleDevice terminal_console{
    .start = start,
    .take_full_screen = take_full_screen,
    .read_key = read_key,
    .wait_for_input = wait_for_input,
    .wait_for_key_or_input = key_or_input,
    .bell = ring_terminal_bell,
    .standard_output = standard_output,
    .is_terminal = is_terminal,
    .run_command = run_command,
    .exit = exit_now,
    .print_bytes = print_bytes,
    .end_print_job = end_print_job,
    .printer_status = printer_status,
};

}  // namespace

const ConsoleDevice &terminal_device() { return terminal_console; }

}  // namespace platform

void dos::end_of_input_as_key(int code) { platform::dos_state.end_of_input_code = code; }
