// The first parallel port. LPT1 in the environment says where printing goes:
// unset, the first parallel port device; "|command", a pipe into that
// command; a character device, that printer; any other path, a file that
// every job is appended to.
#include "platform/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/printerstatus.h"
#include "platform/printertest.h"

extern char **environ;

namespace {

constexpr int lptready = lptselected | lptnotbusy;
constexpr unsigned usbprintermajor = 180;

enum class targetkind { device, file, command, none };

struct target {
  targetkind kind;
  std::string where;  // device or file path, or the command
};

struct printjob {
  bool open = false;
  bool failed = false;  // nothing more of this job is sent
  targetkind kind = targetkind::none;
  int fd = -1;
  pid_t child = -1;
};

printjob job;
// Set when a job could not be delivered whole; the next status read
// reports it once as an I/O error.
bool errorpending = false;

bool capturing = false;
int capturestatus = 0;
std::string &captured() {
  static std::string bytes;
  return bytes;
}

target printertarget() {
  const char *lpt = std::getenv("LPT1");
  if (lpt == nullptr || *lpt == '\0') return {targetkind::device, "/dev/lp0"};
  if (lpt[0] == '|') return {targetkind::command, lpt + 1};
  struct stat st {};
  if (::stat(lpt, &st) == 0) {
    if (S_ISCHR(st.st_mode)) return {targetkind::device, lpt};
    // A disk is never a printer, however it is named.
    if (S_ISBLK(st.st_mode)) return {targetkind::none, lpt};
    return {targetkind::file, lpt};
  }
  // A missing device stays a missing device: no file is made under /dev.
  if (std::strncmp(lpt, "/dev/", 5) == 0) return {targetkind::device, lpt};
  return {targetkind::file, lpt};
}

int statusofdevice(int fd) {
  int reg = 0;
  if (::ioctl(fd, LPGETSTATUS, &reg) != 0) return errno == ENOTTY ? lptready : lptioerror;
  struct stat st {};
  bool usb = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == usbprintermajor;
  return usb ? platform::usbbiosstatus(reg & 0xFF) : platform::parallelbiosstatus(reg & 0xFF);
}

// O_NONBLOCK lets a port that is off line or out of paper open for the
// status ioctl instead of refusing the open.
int devicestatus(const std::string &path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return lpttimeout;
  int status = statusofdevice(fd);
  ::close(fd);
  return status;
}

std::string parentdirectory(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A status read must not create the file, so a missing one is judged by
// whether its directory would take it.
int filestatus(const std::string &path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return lptready;
  }
  if (errno != ENOENT) return lptioerror;
  std::string dir = parentdirectory(path);
  struct stat st {};
  bool writable = ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                  ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  return writable ? lptready : lptioerror;
}

int commandstatus() { return ::access("/bin/sh", X_OK) == 0 ? lptready : lpttimeout; }

int targetstatus() {
  target t = printertarget();
  switch (t.kind) {
    case targetkind::device: return devicestatus(t.where);
    case targetkind::file: return filestatus(t.where);
    case targetkind::command: return commandstatus();
    case targetkind::none: break;
  }
  return lpttimeout;
}

int readstatus() {
  if (capturing) return capturestatus;
  if (errorpending) {
    errorpending = false;
    return lptioerror;
  }
  if (!job.open) return targetstatus();
  if (job.failed) return lptioerror;
  // A printer device admits one opener at a time: ask through the job's own.
  return job.kind == targetkind::device ? statusofdevice(job.fd) : lptready;
}

// The command's output must never reach the screen the program draws on.
pid_t startcommand(const std::string &command, int input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The command gets the ordinary signal setup whatever this program set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, nomask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&nomask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &nomask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char sh[] = "sh", dashc[] = "-c";
  std::string text = command;
  char *argv[] = {sh, dashc, text.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void openpipe(const std::string &command) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  job.child = startcommand(command, ends[0]);
  ::close(ends[0]);
  if (job.child > 0) {
    job.fd = ends[1];
  } else {
    ::close(ends[1]);
  }
}

void startjob() {
  target t = printertarget();
  job = printjob{};
  job.open = true;
  job.kind = t.kind;
  switch (t.kind) {
    case targetkind::device:
      job.fd = ::open(t.where.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      break;
    case targetkind::file:
      job.fd = ::open(t.where.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
      break;
    case targetkind::command: openpipe(t.where); break;
    case targetkind::none: break;
  }
  if (job.fd < 0) {
    job.failed = true;
    errorpending = true;
  }
  // A job still open when the program ends must reach its target too.
  static bool endsatexit = std::atexit(prnendjob) == 0;
  (void)endsatexit;
}

bool sigpipepending() {
  sigset_t pending;
  return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// A reader that went away must give EPIPE, not end the program. SIGPIPE is
// blocked only around the write, not ignored, because an ignored signal
// would be inherited by every command this program starts.
bool writeall(int fd, const char *bytes, std::size_t count) {
  sigset_t pipeonly, previous;
  sigemptyset(&pipeonly);
  sigaddset(&pipeonly, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeonly, &previous);
  bool alreadypending = sigpipepending();
  bool ok = true;
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;
      break;
    }
  }
  if (!alreadypending && sigpipepending()) {
    struct timespec now {};
    ::sigtimedwait(&pipeonly, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

bool reap(pid_t child, int &status) {
  for (;;) {
    pid_t r = ::waitpid(child, &status, 0);
    if (r == child) return true;
    if (r < 0 && errno == EINTR) continue;
    return false;  // somebody else reaped it: its outcome is unknown
  }
}

// True when the command took every byte of the job. A command that exits
// without reading all of it (head -c1 on a short job) gets no EPIPE, so
// the pipe is watched until it drains or the command is gone.
bool commanddrained(int &status, bool &reaped) {
  struct timespec nap {0, 100000};
  for (;;) {
    int unread = 0;
    if (::ioctl(job.fd, FIONREAD, &unread) != 0 || unread == 0) return true;
    if (::waitpid(job.child, &status, WNOHANG) == job.child) {
      reaped = true;
      return ::ioctl(job.fd, FIONREAD, &unread) == 0 && unread == 0;
    }
    ::nanosleep(&nap, nullptr);
    if (nap.tv_nsec < 20000000) nap.tv_nsec *= 2;
  }
}

void endcommand() {
  int status = 0;
  bool reaped = false;
  bool drained = job.failed || commanddrained(status, reaped);
  ::close(job.fd);
  if (!reaped) reaped = reap(job.child, status);
  bool succeeded = !reaped || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (!drained || !succeeded) errorpending = true;
}

}  // namespace

void prnwrite(const char *bytes, std::size_t count) {
  if (count == 0) return;
  if (capturing) {
    captured().append(bytes, count);
    return;
  }
  if (!job.open) startjob();
  if (job.failed) return;
  if (!writeall(job.fd, bytes, count)) {
    job.failed = true;
    errorpending = true;
  }
}

void prnputs(const char *text) { prnwrite(text, std::strlen(text)); }

void prnendjob() {
  if (!job.open) return;
  if (job.kind == targetkind::command && job.child > 0) {
    endcommand();
  } else if (job.fd >= 0 && ::close(job.fd) != 0) {
    errorpending = true;  // a file system may report a lost write only here
  }
  job = printjob{};
}

int biosprint(int cmd, int abyte, int port) {
  if (port != 0) return lpttimeout;
  if (cmd == 0) {
    char byte = static_cast<char>(abyte);
    prnwrite(&byte, 1);
  } else if (cmd == 2) {
    prnendjob();
  }
  return readstatus();
}

void printercapture(int status) {
  prnendjob();
  capturing = true;
  capturestatus = status;
  captured().clear();
}

std::string printercaptured() { return captured(); }

void printerrelease() {
  capturing = false;
  captured().clear();
}
