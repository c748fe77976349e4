// The scripted console: the console device of the in-process tests.
#include "testing.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>

#include "consoledevice.h"
#include "printertest.h"
#include "printing.h"
#include "session.h"

namespace platformtest {

namespace {

// What the script gave and what the program did with it.
struct scriptedconsole {
  std::deque<int> keys;
  std::string output;
  int bells = 0;
  std::vector<std::pair<std::string, std::string>> commands;
  bool capturing = false;
  int capturestatus = 0;
  std::string captured;
};

scriptedconsole &console() {
  static scriptedconsole &instance = *new scriptedconsole;
  return instance;
}

void nothing() {}

int readkey() {
  std::deque<int> &keys = console().keys;
  if (keys.empty()) throw keysexhausted{};
  int code = keys.front();
  keys.pop_front();
  return code;
}

// Takes a stop key out of the scripted keys, leaving the others in order.
bool takestop() {
  std::deque<int> &keys = console().keys;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    bool extended = keys[i] == 0 && i + 1 < keys.size();
    int codes[2] = {keys[i], extended ? keys[i + 1] : 0};
    int count = extended ? 2 : 1;
    if (platform::stopswait(codes, count)) {
      keys.erase(keys.begin() + static_cast<long>(i), keys.begin() + static_cast<long>(i + count));
      return true;
    }
    if (extended) ++i;
  }
  return false;
}

// A stop key among the scripted keys ends the wait at once; otherwise the
// wait is for the file alone.
platform::inputwait waitforinput(int fd) {
  if (takestop()) return platform::inputwait::stopped;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  return platform::inputwait::ready;
}

void bell() { ++console().bells; }

void standardoutput(std::string_view text, bool onscreen) {
  console().output += text;
  if (!onscreen)
    for (char c : text) console().bells += c == '\a';
}

// Standard input is the scripted keyboard's terminal.
bool isterminal(int handle) { return handle == STDIN_FILENO || ::isatty(handle) == 1; }

platform::commandrun runcommand(const char *command) {
  console().commands.push_back({command, std::getenv("PROMPT") ? std::getenv("PROMPT") : ""});
  return {};
}

void exit(int status) { throw exitcalled{status}; }

// Without a capture, printing reaches the printer that LPT1 names.
void printbytes(const char *bytes, std::size_t count) {
  if (console().capturing) console().captured.append(bytes, count);
  else platform::printerwrite(bytes, count);
}

int printerstatus() { return console().capturing ? console().capturestatus : platform::printerreadstatus(); }

const platform::consoledevice scripted{
    .start = nothing,
    .takefullscreen = nothing,
    .readkey = readkey,
    .waitforinput = waitforinput,
    .bell = bell,
    .standardoutput = standardoutput,
    .isterminal = isterminal,
    .runcommand = runcommand,
    .exit = exit,
    .printbytes = printbytes,
    .endprintjob = platform::printerendjob,
    .printerstatus = printerstatus,
};

}  // namespace

void reset() {
  scriptedconsole &c = console();
  c.keys.clear();
  c.output.clear();
  c.bells = 0;
  c.commands.clear();
  platform::setconsoledevice(scripted);
  platform::startconsole();
}

void pushkeys(std::initializer_list<int> codes) {
  for (int code : codes) console().keys.push_back(code);
}

void pushtext(std::string_view text) {
  for (char c : text) console().keys.push_back(static_cast<unsigned char>(c));
}

int keysleft() { return static_cast<int>(console().keys.size()); }

const platform::screen &screen() { return platform::thesession().virtualscreen; }

std::string rowtext(int row, int left, int right) {
  std::string text;
  for (int col = left; col <= right; ++col) text += static_cast<char>(screen().at(col, row).ch);
  return text;
}

int attrat(int col, int row) { return screen().at(col, row).attr; }

int bells() { return console().bells; }

std::string output() { return console().output; }

std::vector<std::pair<std::string, std::string>> commands() { return console().commands; }

}  // namespace platformtest

// Capturing takes the scripted console as the device, if it is not yet.
void printercapture(int status) {
  platform::printerendjob();
  if (&platform::thedevice() != &platformtest::scripted) platform::setconsoledevice(platformtest::scripted);
  platformtest::console().capturing = true;
  platformtest::console().capturestatus = status;
  platformtest::console().captured.clear();
}

std::string printercaptured() { return platformtest::console().captured; }

void printerrelease() {
  platformtest::console().capturing = false;
  platformtest::console().captured.clear();
}

void printerwait() { platform::printerwait(); }
