// The scripted console: the console device of the in-process tests.
#include "tests/support/testing.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>

#include "dos/consoledevice.h"
#include "dos/dos_state.h"
#include "services/printing.h"
#include "services/services_state.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "terminal/terminal_state.h"
#include "tests/support/printertest.h"

namespace platform_test {

namespace {

// What the script gave and what the program did with it.
struct ScriptedConsole {
  std::deque<int> keys;
  std::string output;
  int bells = 0;
  std::vector<std::pair<std::string, std::string>> commands;
  bool capturing = false;
  int capture_status = 0;
  std::string captured;
};

ScriptedConsole &console() {
  static ScriptedConsole &instance = *new ScriptedConsole;
  return instance;
}

void nothing() {}

int read_key() {
  std::deque<int> &keys = console().keys;
  if (keys.empty()) throw KeysExhausted{};
  int code = keys.front();
  keys.pop_front();
  return code;
}

// Takes a stop key out of the scripted keys, leaving the others in order.
bool take_stop() {
  std::deque<int> &keys = console().keys;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    bool extended = keys[i] == 0 && i + 1 < keys.size();
    int codes[2] = {keys[i], extended ? keys[i + 1] : 0};
    int count = extended ? 2 : 1;
    if (platform::stops_wait(codes, count)) {
      keys.erase(keys.begin() + static_cast<long>(i), keys.begin() + static_cast<long>(i + count));
      return true;
    }
    if (extended) ++i;
  }
  return false;
}

// A stop key among the scripted keys ends the wait at once; otherwise the
// wait is for the file alone.
platform::InputWait wait_for_input(int fd) {
  if (take_stop()) return platform::InputWait::stopped;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  return platform::InputWait::ready;
}

void bell() { ++console().bells; }

void standard_output(std::string_view text, bool on_screen) {
  console().output += text;
  if (!on_screen)
    for (char c : text) console().bells += c == '\a';
}

// Standard input is the scripted keyboard's terminal.
bool is_terminal(int handle) { return handle == STDIN_FILENO || ::isatty(handle) == 1; }

platform::CommandRun run_command(const char *command) {
  console().commands.push_back({command, std::getenv("PROMPT") ? std::getenv("PROMPT") : ""});
  return {};
}

// The scripted keys are all there at once: the next one is always ready.
bool key_or_input(int /*fd*/) { return true; }

void exit(int status) { throw ExitCalled{status}; }

// Without a capture, printing reaches the printer that LPT1 names.
void print_bytes(const char *bytes, std::size_t count) {
  if (console().capturing)
    console().captured.append(bytes, count);
  else
    platform::printer_write(bytes, count);
}

int printer_status() {
  return console().capturing ? console().capture_status : platform::printer_read_status();
}

const platform::ConsoleDevice scripted{
    .start = nothing,
    .take_full_screen = nothing,
    .read_key = read_key,
    .wait_for_input = wait_for_input,
    .wait_for_key_or_input = key_or_input,
    .bell = bell,
    .standard_output = standard_output,
    .is_terminal = is_terminal,
    .run_command = run_command,
    .exit = exit,
    .print_bytes = print_bytes,
    .end_print_job = platform::printer_end_job,
    .printer_status = printer_status,
};

}  // namespace

namespace {

// The terminal given back as it was found, its descriptors closed, and a
// fresh state; the exit handler once registered stays registered.
void fresh_terminal() {
  platform::TerminalState &t = platform::terminal_state;
  platform::restore_terminal();
  for (int fd : {t.urgent_screen, t.resize_pipe[0], t.resize_pipe[1]})
    if (fd >= 0) ::close(fd);
  bool session_started = t.session_started;
  t = platform::TerminalState{};
  t.session_started = session_started;
}

// The job being printed is handed over, and what is real outlives the
// test: the print feeder with the jobs it was given, a FIFO printer held
// open, the hangup handler, the text streams still open and the read-ahead
// they share. So do the reading hooks a test sets before it resets.
// Everything else starts fresh.
void fresh_services() {
  platform::printer_end_job();
  platform::ServicesState &s = platform::services_state;
  platform::ServicesState fresh;
  fresh.feeder = std::move(s.feeder);
  fresh.at_spooler = std::move(s.at_spooler);
  fresh.untold = std::move(s.untold);
  fresh.held = std::move(s.held);
  fresh.hangup_before = s.hangup_before;
  fresh.hangup_watched = s.hangup_watched;
  fresh.reading_notice = s.reading_notice;
  fresh.reading_wait = s.reading_wait;
  fresh.open_readers = s.open_readers;
  fresh.standard_input_ahead = std::move(s.standard_input_ahead);
  s = std::move(fresh);
}

}  // namespace

void reset() {
  // A capture set up before the reset goes on.
  ScriptedConsole &c = console();
  c.keys.clear();
  c.output.clear();
  c.bells = 0;
  c.commands.clear();
  fresh_terminal();
  fresh_services();
  platform::dos_state = platform::DosState{};
  platform::set_console_device(scripted);
  platform::start_console();
}

void push_keys(std::initializer_list<int> codes) {
  for (int code : codes) console().keys.push_back(code);
}

void push_text(std::string_view text) {
  for (char c : text) console().keys.push_back(static_cast<unsigned char>(c));
}

int keys_left() { return static_cast<int>(console().keys.size()); }

const platform::Screen &screen() { return platform::the_session().virtual_screen; }

std::string row_text(int row, int left, int right) {
  std::string text;
  for (int col = left; col <= right; ++col) text += static_cast<char>(screen().at(col, row).ch);
  return text;
}

int attr_at(int col, int row) { return screen().at(col, row).attr; }

int bells() { return console().bells; }

std::string output() { return console().output; }

std::vector<std::pair<std::string, std::string>> commands() { return console().commands; }

}  // namespace platform_test

// Capturing takes the scripted console as the device, if it is not yet.
void printer_capture(int status) {
  platform::printer_end_job();
  if (&platform::the_device() != &platform_test::scripted)
    platform::set_console_device(platform_test::scripted);
  platform_test::console().capturing = true;
  platform_test::console().capture_status = status;
  platform_test::console().captured.clear();
}

std::string printer_captured() { return platform_test::console().captured; }

void printer_release() {
  platform_test::console().capturing = false;
  platform_test::console().captured.clear();
}

void printer_wait() { platform::printer_wait(); }
