// A pseudo-terminal that can stand in for the user's own terminal: while it
// is standard error, the program counts it as one of its terminals.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

struct pseudoterminal {
  int master = -1;
  int slave = -1;
  int savederrors = -1;
  std::string path;  // the terminal's own name, /dev/pts/N

  pseudoterminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    path = ::ptsname(master);
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  }
  ~pseudoterminal() {
    leavestderr();
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  bool opened() const { return slave >= 0; }

  void becomestderr() {
    savederrors = ::dup(STDERR_FILENO);
    ::dup2(slave, STDERR_FILENO);
  }
  void leavestderr() {
    if (savederrors < 0) return;
    ::dup2(savederrors, STDERR_FILENO);
    ::close(savederrors);
    savederrors = -1;
  }
  // What was written on the terminal so far.
  std::string written() const {
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(master, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }
};
