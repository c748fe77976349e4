// Services layer: text files, file names, the command interpreter and the printer, over the terminal.
// The first parallel port. LPT1 in the environment says where printing goes:
// unset, the first parallel port device if there is one, else the print
// spooler's default destination; "cups:QUEUE" that spooler queue ("cups:"
// the default); "|command", a pipe into that command; a character device,
// that printer; any other path, a file that every job is appended to. Jobs
// are spooled and handed to the feeder, which delivers them in the
// background, one after the other, so printing never holds the program up.
#include "printing.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cp437.h"
#include "printerstatus.h"
#include "printfeeder.h"
#include "spooler.h"
#include "localecharset.h"
#include "userterminal.h"
#include "visibletext.h"

namespace {

using platform::printtarget;
using platform::targetkind;

constexpr int lptready = lptselected | lptnotbusy;
constexpr int lptbusy = lptselected;  // on line, still printing a job before
constexpr unsigned usbprintermajor = 180;
constexpr int farewellwaitms = 1000;
constexpr char spoolerprefix[] = "cups:";

// The job being printed: spooled here until it ends, then handed over.
struct printjob {
  bool open = false;
  printtarget target;
  std::string spool;
};

printjob job;
std::string jobname;  // the file the jobs print, for the user

// The feeder and what the program knows of the jobs handed to it.
struct sentjob {
  printtarget target;
  std::string name;
};

struct feederstate {
  int link = -1;
  pid_t owner = 0;                   // the process that started it
  std::deque<sentjob> outstanding;   // handed over, outcome not heard yet
  printtarget lastdone;                 // the latest job whose outcome came
  bool lastdelivered = false;
};
feederstate feeder;
// Jobs delivered to the spooler and not yet at their end there, by their
// number: one the spooler gives up on is a failure too.
struct spooledjob {
  int id;
  std::string name;
};
std::vector<spooledjob> atspooler;
// Failures not told yet, a line each: every status read tells one as an
// I/O error; those left at the end go to standard error.
std::deque<std::string> untold;

// A FIFO printer, kept open from the status read that found its reader to
// the job that follows: closed between the two, it would end that
// reader's stream as an empty job. Each job closes it at its end, so that
// a reader that takes each stream as a job gets one job in each.
struct heldprinter {
  std::string path;
  int fd = -1;
};
heldprinter held;

struct sigaction hangupbefore {};
bool hangupwatched = false;

std::string programname() { return platform::shownprogramname(); }

// The name is held as UTF-8, what the spooler takes as a job's title; the
// reasons name paths and quote the system. All of it comes from outside.
void failure(const std::string &why, const std::string &name = jobname) {
  platform::charset set = platform::terminalcharset();
  untold.push_back(platform::visibletext(programname(), set, set) + ": printing " +
                   platform::visibletext(name.empty() ? "a print job" : name, platform::charset::utf8, set) +
                   " failed: " + platform::visibletext(why, set, set));
}

bool isterminaldevice(const struct stat &st) { return S_ISCHR(st.st_mode) && platform::isuserterminal(st.st_rdev); }

printtarget printertarget() {
  const char *lpt = std::getenv("LPT1");
  if (lpt == nullptr || *lpt == '\0') {
    struct stat st {};
    // Most machines today have no parallel port: their printer is the
    // spooler's default destination.
    if (::stat("/dev/lp0", &st) == 0) return {targetkind::device, "/dev/lp0"};
    return {targetkind::spooler, ""};
  }
  if (std::strncmp(lpt, spoolerprefix, sizeof spoolerprefix - 1) == 0)
    return {targetkind::spooler, lpt + sizeof spoolerprefix - 1};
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

bool sametarget(const printtarget &a, const printtarget &b) { return a.kind == b.kind && a.where == b.where; }

int statusofdevice(int fd) {
  int reg = 0;
  if (::ioctl(fd, LPGETSTATUS, &reg) != 0) return errno == ENOTTY ? lptready : lptioerror;
  struct stat st {};
  bool usb = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == usbprintermajor;
  return usb ? platform::usbbiosstatus(reg & 0xFF) : platform::parallelbiosstatus(reg & 0xFF);
}

// O_NONBLOCK lets a port that is off line or out of paper open for the
// status ioctl instead of refusing the open. A printer admits one opener
// at a time: while the feeder prints on it, it is busy, and takes the next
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

void releaseheld() {
  if (held.fd >= 0) ::close(held.fd);
  held = heldprinter{};
}

// Keeps a FIFO's new descriptor for the job to come; the one held before
// goes only now, so that the reader never sees its writers all gone.
void hold(const std::string &path, int fd) {
  releaseheld();
  held.path = path;
  held.fd = fd;
}

// A reader that opens the FIFO anew for each job may be between two of
// ours: the last one reached it, or one is still on its way.
bool readerbetweenjobs(const printtarget &fifo) {
  for (const sentjob &j : feeder.outstanding)
    if (sametarget(j.target, fifo)) return true;
  return feeder.lastdelivered && sametarget(feeder.lastdone, fifo);
}

// A status read must not create the file, so a missing one is judged by
// whether its directory would take it.
int filestatus(const printtarget &t) {
  // While a job of ours is on its way to a FIFO, or has just reached it,
  // its reader is ours: an open now would join that job's stream and keep
  // it from ending. The job to come opens the FIFO itself once the reader
  // has closed the stream before.
  struct stat fifo {};
  if (::stat(t.where.c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode) && readerbetweenjobs(t)) return lptready;
  int fd = ::open(t.where.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) hold(t.where, fd);
    else ::close(fd);
    return lptready;
  }
  if (errno == ENXIO) return readerbetweenjobs(t) ? lptready : lptioerror;
  if (errno != ENOENT) return lptioerror;
  std::string dir = parentdirectory(t.where);
  struct stat st {};
  bool writable = ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                  ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  return writable ? lptready : lptioerror;
}

int commandstatus() { return ::access("/bin/sh", X_OK) == 0 ? lptready : lpttimeout; }

// The queue's state, and whether the spooler has given up on a job of ours.
int spoolerstatus(const std::string &queue) {
  std::vector<int> ids, aborted, ended;
  for (const spooledjob &j : atspooler) ids.push_back(j.id);
  int status = platform::spoolerstatus(queue, ids, aborted, ended);
  std::vector<spooledjob> left;
  for (const spooledjob &j : atspooler) {
    if (std::find(aborted.begin(), aborted.end(), j.id) != aborted.end()) failure("the print spooler gave it up", j.name);
    if (std::find(ended.begin(), ended.end(), j.id) == ended.end()) left.push_back(j);
    else if (feeder.link >= 0) platform::tellspoolerjobended(feeder.link, j.id);
  }
  atspooler = left;
  if (!aborted.empty()) {
    untold.pop_front();
    return lptioerror;
  }
  return status;
}

int targetstatus() {
  printtarget t = printertarget();
  switch (t.kind) {
    case targetkind::device: return devicestatus(t.where);
    case targetkind::file: return filestatus(t);
    case targetkind::command: return commandstatus();
    case targetkind::spooler: return spoolerstatus(t.where);
    case targetkind::none: break;
  }
  return lpttimeout;
}

// A copy of the program made by fork is a program of its own: it neither
// hands its jobs to the original's feeder nor hears its outcomes.
void leaveforeignfeeder() {
  if (feeder.link < 0 || feeder.owner == ::getpid()) return;
  ::close(feeder.link);
  feeder = feederstate{};
  untold.clear();
  if (held.fd >= 0) ::close(held.fd);
  held = heldprinter{};
}

void forgetfeeder() {
  if (feeder.link >= 0) ::close(feeder.link);
  feeder.link = -1;
  for (const sentjob &j : feeder.outstanding) failure("the print feeder ended before the job", j.name);
  feeder.outstanding.clear();
}

// One word from the feeder; false when none is there.
bool hearfeeder(int timeoutms, platform::feedernews *heard = nullptr) {
  leaveforeignfeeder();
  if (feeder.link < 0) return false;
  platform::feedernews news;
  std::string text;
  if (!platform::feederword(feeder.link, timeoutms, news, text)) return false;
  if (heard) *heard = news;
  switch (news) {
    case platform::feedernews::delivered:
    case platform::feedernews::failed:
      if (news == platform::feedernews::failed) untold.push_back(text);
      if (!feeder.outstanding.empty()) {
        sentjob done = std::move(feeder.outstanding.front());
        feeder.outstanding.pop_front();
        bool spooled = news == platform::feedernews::delivered && done.target.kind == targetkind::spooler;
        if (spooled && std::atoi(text.c_str()) > 0) atspooler.push_back({std::atoi(text.c_str()), done.name});
        feeder.lastdone = std::move(done.target);
      }
      feeder.lastdelivered = news == platform::feedernews::delivered;
      break;
    case platform::feedernews::gone: forgetfeeder(); return false;
    case platform::feedernews::farewell: break;
  }
  return true;
}

int readstatus() {
  while (hearfeeder(0)) {
  }
  if (!untold.empty()) {
    untold.pop_front();
    return lptioerror;
  }
  return targetstatus();
}

// A hangup (the terminal's window closed) ends the program as F5 would
// for its jobs: the feeder is told, since it cannot tell a hangup from a
// kill by itself. Whatever handled the signal before still does.
void onhangup(int sig, siginfo_t *info, void *context) {
  if (feeder.link >= 0) platform::tellended(feeder.link, true);
  if (hangupbefore.sa_flags & SA_SIGINFO) {
    hangupbefore.sa_sigaction(sig, info, context);
  } else if (hangupbefore.sa_handler != SIG_DFL && hangupbefore.sa_handler != SIG_IGN) {
    hangupbefore.sa_handler(sig);
  } else {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
}

void watchhangup() {
  if (hangupwatched) return;
  hangupwatched = true;
  struct sigaction now {};
  if (::sigaction(SIGHUP, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  hangupbefore = now;
  struct sigaction mine {};
  mine.sa_sigaction = onhangup;
  mine.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&mine.sa_mask);
  ::sigaction(SIGHUP, &mine, nullptr);
}

std::string workingdirectory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) ? std::string(path) : std::string();
}

// The feeder keeps no directory: a relative path is made whole here.
printtarget anchored(printtarget t, const std::string &directory) {
  bool path = t.kind == targetkind::device || t.kind == targetkind::file;
  if (path && !t.where.empty() && t.where[0] != '/' && !directory.empty()) t.where = directory + "/" + t.where;
  return t;
}

void handover(const printjob &ended) {
  if (ended.target.kind == targetkind::none) {
    failure(ended.target.where + " is not a printer");
    return;
  }
  leaveforeignfeeder();
  if (feeder.link < 0) {
    feeder.link = platform::startfeeder();
    feeder.owner = ::getpid();
  }
  if (feeder.link < 0) {
    failure(std::string("no process could be started to print: ") + std::strerror(errno));
    return;
  }
  watchhangup();
  platform::handedjob handed;
  handed.directory = workingdirectory();
  handed.target = anchored(ended.target, handed.directory);
  handed.name = jobname.empty() ? "a print job" : jobname;
  handed.bytes = ended.spool;
  bool fifo = held.fd >= 0 && ended.target.kind == targetkind::file && held.path == ended.target.where;
  if (fifo) handed.opened = held.fd;
  std::string why;
  bool sent = platform::handjob(feeder.link, handed, why);
  if (fifo) releaseheld();
  if (!sent) {
    failure(why);
    return;
  }
  feeder.outstanding.push_back({ended.target, handed.name});
}

void say(const std::string &line) {
  std::string text = line + "\n";
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

// At the program's normal end, after its sign-off: the feeder is told to
// finish the jobs, and the user what has failed and what is still on its
// way.
void farewell() {
  platform::printerendjob();
  releaseheld();
  leaveforeignfeeder();
  if (feeder.link >= 0) {
    platform::tellended(feeder.link, false);
    platform::feedernews news = platform::feedernews::delivered;
    while (hearfeeder(farewellwaitms, &news) && news != platform::feedernews::farewell) {
    }
  }
  for (const std::string &line : untold) say(line);
  untold.clear();
  std::size_t waiting = feeder.outstanding.size();
  if (waiting == 1) say("1 print job is still being sent to the printer.");
  else if (waiting > 1) say(std::to_string(waiting) + " print jobs are still being sent to the printer.");
}

void startjob() {
  job = printjob{};
  job.open = true;
  job.target = printertarget();
}

// Registered before anything else can be, so that it runs after every
// other handler at the end: the program's own sign-off comes first.
[[maybe_unused]] const bool farewellregistered = std::atexit(farewell) == 0;

}  // namespace

void platform::printerwrite(const char *bytes, std::size_t count) {
  if (count == 0) return;
  if (!job.open) startjob();
  job.spool.append(bytes, count);
}

void platform::printerendjob() {
  if (!job.open) return;
  printjob ended = std::move(job);
  job = printjob{};
  handover(ended);
}

void platform::printertitle(const char *name) {
  jobname.clear();
  for (const char *p = name; *p; ++p) jobname += cp437utf8(static_cast<unsigned char>(*p));
}

int platform::printerreadstatus() { return readstatus(); }

void platform::printerwait() {
  printerendjob();
  while (!feeder.outstanding.empty() && hearfeeder(-1)) {
  }
}
