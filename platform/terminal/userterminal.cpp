// Terminal layer: the one owner of the real terminal, over the core.
#include "terminal/userterminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// The controlling terminal as the kernel records it: field 7 of
// /proc/self/stat, after the command name in parentheses, which may itself
// hold spaces and parentheses.
bool controlling_terminal(dev_t &device) {
  int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char *after_name = std::strrchr(text, ')');
  if (after_name == nullptr) return false;
  char state = 0;
  int ppid = 0, group = 0, session = 0;
  unsigned tty_nr = 0;
  if (std::sscanf(after_name + 1, " %c %d %d %d %u", &state, &ppid, &group, &session, &tty_nr) !=
          5 ||
      tty_nr == 0)
    return false;
  device = makedev((tty_nr >> 8) & 0xfff, (tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00));
  return true;
}

bool standard_terminal(int fd, dev_t device) {
  struct stat st {};
  return ::isatty(fd) && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

}  // namespace

bool is_user_terminal(dev_t device) {
  if (device == makedev(5, 0)) return true;  // /dev/tty names it in any process
  dev_t own = 0;
  if (controlling_terminal(own) && own == device) return true;
  for (int fd = 0; fd <= 2; ++fd)
    if (standard_terminal(fd, device)) return true;
  return false;
}

}  // namespace platform
