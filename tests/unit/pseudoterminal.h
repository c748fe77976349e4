// A pseudo-terminal that can stand in for the user's own terminal: while it
// is standard error, the program counts it as one of its terminals.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

struct PseudoTerminal {
  int master = -1;
  int slave = -1;
  int saved_errors = -1;
  std::string path;  // the terminal's own name, /dev/pts/N

  PseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    path = ::ptsname(master);
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    leave_stderr();
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  bool opened() const { return slave >= 0; }

  void become_stderr() {
    saved_errors = ::dup(STDERR_FILENO);
    ::dup2(slave, STDERR_FILENO);
  }
  void leave_stderr() {
    if (saved_errors < 0) return;
    ::dup2(saved_errors, STDERR_FILENO);
    ::close(saved_errors);
    saved_errors = -1;
  }
  // What was written on the terminal so far.
  std::string written() const {
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(master, chunk, sizeof chunk)) > 0)
      text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }
};
