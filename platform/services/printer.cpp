// Services layer: text files, file names, the command interpreter and the printer, over the terminal.
// The first parallel port. LPT1 in the environment says where printing goes:
// unset, the first parallel port device; "|command", a pipe into that
// command; a character device, that printer; any other path, a file that
// every job is appended to. Jobs are spooled and delivered in the
// background, one after the other, so printing never holds the program up.
#include "printing.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "printerstatus.h"
#include "printfeeder.h"
#include "userterminal.h"

namespace {

using platform::printtarget;
using platform::targetkind;

constexpr int lptready = lptselected | lptnotbusy;
constexpr int lptbusy = lptselected;  // on line, still printing a job before
constexpr unsigned usbprintermajor = 180;

// The job being printed: spooled here until it ends, then handed to a
// feeder that delivers it in the background.
struct printjob {
  bool open = false;
  printtarget target;
  std::string spool;
};

printjob job;
// Set when a job could not be delivered whole; the next status read
// reports it once as an I/O error.
bool errorpending = false;

// The pipes between the program and its feeders, made with the first job.
// The program keeps every end: the feeders' ends for the feeders to come.
struct feederpipes {
  int lifeline[2] = {-1, -1};  // the feeders watch it for the program's end
  int reports[2] = {-1, -1};   // the feeders' outcomes; read without blocking
  int lastdone = -1;           // hangs up when the last job handed over is done
};
feederpipes pipes;

bool isterminaldevice(const struct stat &st) { return S_ISCHR(st.st_mode) && platform::isuserterminal(st.st_rdev); }

printtarget printertarget() {
  const char *lpt = std::getenv("LPT1");
  if (lpt == nullptr || *lpt == '\0') return {targetkind::device, "/dev/lp0"};
  if (lpt[0] == '|') return {targetkind::command, lpt + 1};
  struct stat st {};
  if (::stat(lpt, &st) == 0) {
    // The user's own terminal is never a printer: what it was sent would be
    // taken as the screen's control codes.
    if (isterminaldevice(st)) return {targetkind::none, lpt};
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
// status ioctl instead of refusing the open. A printer admits one opener
// at a time: while a feeder prints on it, it is busy, and takes the next
// job into the queue.
int devicestatus(const std::string &path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY ? lptbusy : lpttimeout;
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
  printtarget t = printertarget();
  switch (t.kind) {
    case targetkind::device: return devicestatus(t.where);
    case targetkind::file: return filestatus(t.where);
    case targetkind::command: return commandstatus();
    case targetkind::none: break;
  }
  return lpttimeout;
}

// What the feeders reported since the last look.
void takereports() {
  if (pipes.reports[0] < 0) return;
  char outcomes[256];
  ssize_t n;
  while ((n = ::read(pipes.reports[0], outcomes, sizeof outcomes)) > 0)
    if (std::memchr(outcomes, platform::jobfailed, static_cast<std::size_t>(n))) errorpending = true;
}

int readstatus() {
  takereports();
  if (errorpending) {
    errorpending = false;
    return lptioerror;
  }
  return targetstatus();
}

// A normal end tells the feeders to finish their jobs; without it they
// take the program for killed and stop.
void signoffeeders() {
  if (pipes.lifeline[1] < 0) return;
  char mark = platform::viewerended;
  [[maybe_unused]] ssize_t ignored = ::write(pipes.lifeline[1], &mark, 1);
}

bool makefeederpipes() {
  if (pipes.lifeline[1] >= 0) return true;
  if (::pipe2(pipes.lifeline, O_CLOEXEC) != 0) return false;
  if (::pipe2(pipes.reports, O_CLOEXEC | O_NONBLOCK) == 0) return true;
  ::close(pipes.lifeline[0]);
  ::close(pipes.lifeline[1]);
  pipes.lifeline[0] = pipes.lifeline[1] = -1;
  return false;
}

bool handover(const printjob &ended) {
  if (!makefeederpipes()) return false;
  int done[2];
  if (::pipe2(done, O_CLOEXEC) != 0) return false;
  platform::feederlinks links{pipes.lifeline[0], pipes.reports[1], pipes.lastdone, done[1]};
  bool started = platform::startfeeder(ended.target, ended.spool, links);
  ::close(done[1]);
  if (!started) {
    ::close(done[0]);
    return false;
  }
  if (pipes.lastdone >= 0) ::close(pipes.lastdone);
  pipes.lastdone = done[0];
  return true;
}

void endatexit() {
  platform::printerendjob();
  signoffeeders();
}

void startjob() {
  job = printjob{};
  job.open = true;
  job.target = printertarget();
  // A job still open when the program ends must reach its target too.
  static bool endsatexit = std::atexit(endatexit) == 0;
  (void)endsatexit;
}

}  // namespace

void platform::printerwrite(const char *bytes, std::size_t count) {
  if (count == 0) return;
  if (!job.open) startjob();
  job.spool.append(bytes, count);
}

void platform::printerendjob() {
  if (!job.open) return;
  if (job.target.kind == targetkind::none || !handover(job)) errorpending = true;
  job = printjob{};
}

int platform::printerreadstatus() { return readstatus(); }

void platform::printerwait() {
  printerendjob();
  if (pipes.lastdone < 0) return;
  pollfd p{pipes.lastdone, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}
