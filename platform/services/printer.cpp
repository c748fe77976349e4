// Services layer: text files, file names, the command interpreter and the printer, over the
// terminal. The first parallel port. LPT1 in the environment says where printing goes: unset, the
// first parallel port device if there is one, else the print spooler's default destination;
// "cups:QUEUE" that spooler queue ("cups:" the default); "|command", a pipe into that command; a
// character device, that printer; any other path, a file that every job is appended to. Jobs are
// spooled and handed to the feeder, which delivers them in the background, one after the other, so
// printing never holds the program up.
#include "services/printing.h"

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

#include "core/cp437.h"
#include "core/printerstatus.h"
#include "core/visibletext.h"
#include "services/printfeeder.h"
#include "services/services_state.h"
#include "services/spooler.h"
#include "terminal/localecharset.h"
#include "terminal/userterminal.h"

namespace {

using platform::FeederState;
using platform::HeldPrinter;
using platform::PrintJob;
using platform::PrintTarget;
using platform::SentJob;
using platform::services_state;
using platform::SpooledJob;
using platform::TargetKind;

constexpr int lpt_ready = lptselected | lptnotbusy;
constexpr int lpt_busy = lptselected;  // on line, still printing a job before
constexpr unsigned usb_printer_major = 180;
constexpr int farewell_wait_ms = 1000;
constexpr char spooler_prefix[] = "cups:";

std::string program_name() { return platform::shown_program_name(); }

// The name is held as UTF-8, what the spooler takes as a job's title; the
// reasons name paths and quote the system. All of it comes from outside.
void failure(const std::string &why, const std::string &name = services_state.job_name) {
  platform::Charset set = platform::terminal_charset();
  services_state.untold.push_back(
      platform::visible_text(program_name(), set, set) + ": printing " +
      platform::visible_text(name.empty() ? "a print job" : name, platform::Charset::utf8, set) +
      " failed: " + platform::visible_text(why, set, set));
}

bool is_terminal_device(const struct stat &st) {
  return S_ISCHR(st.st_mode) && platform::is_user_terminal(st.st_rdev);
}

PrintTarget printer_target() {
  const char *lpt = std::getenv("LPT1");
  if (lpt == nullptr || *lpt == '\0') {
    struct stat st {};
    // Most machines today have no parallel port: their printer is the
    // spooler's default destination.
    if (::stat("/dev/lp0", &st) == 0) return {TargetKind::device, "/dev/lp0"};
    return {TargetKind::spooler, ""};
  }
  if (std::strncmp(lpt, spooler_prefix, sizeof spooler_prefix - 1) == 0)
    return {TargetKind::spooler, lpt + sizeof spooler_prefix - 1};
  if (lpt[0] == '|') return {TargetKind::command, lpt + 1};
  struct stat st {};
  if (::stat(lpt, &st) == 0) {
    // The user's own terminal is never a printer: what it was sent would be
    // taken as the screen's control codes.
    if (is_terminal_device(st)) return {TargetKind::none, lpt};
    if (S_ISCHR(st.st_mode)) return {TargetKind::device, lpt};
    // A disk is never a printer, however it is named.
    if (S_ISBLK(st.st_mode)) return {TargetKind::none, lpt};
    return {TargetKind::file, lpt};
  }
  // A missing device stays a missing device: no file is made under /dev.
  if (std::strncmp(lpt, "/dev/", 5) == 0) return {TargetKind::device, lpt};
  return {TargetKind::file, lpt};
}

bool same_target(const PrintTarget &a, const PrintTarget &b) {
  return a.kind == b.kind && a.where == b.where;
}

int status_of_device(int fd) {
  int reg = 0;
  if (::ioctl(fd, LPGETSTATUS, &reg) != 0) return errno == ENOTTY ? lpt_ready : lptioerror;
  struct stat st {};
  bool usb = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == usb_printer_major;
  return usb ? platform::usb_bios_status(reg & 0xFF) : platform::parallel_bios_status(reg & 0xFF);
}

// O_NONBLOCK lets a port that is off line or out of paper open for the
// status ioctl instead of refusing the open. A printer admits one opener
// at a time: while the feeder prints on it, it is busy, and takes the next
// job into the queue.
int device_status(const std::string &path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY ? lpt_busy : lpttimeout;
  int status = status_of_device(fd);
  ::close(fd);
  return status;
}

std::string parent_directory(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void release_held() {
  if (services_state.held.fd >= 0) ::close(services_state.held.fd);
  services_state.held = HeldPrinter{};
}

// Keeps a FIFO's new descriptor for the job to come; the one held before
// goes only now, so that the reader never sees its writers all gone.
void hold(const std::string &path, int fd) {
  release_held();
  services_state.held.path = path;
  services_state.held.fd = fd;
}

// A reader that opens the FIFO anew for each job may be between two of
// ours: the last one reached it, or one is still on its way.
bool reader_between_jobs(const PrintTarget &fifo) {
  for (const SentJob &j : services_state.feeder.outstanding)
    if (same_target(j.target, fifo)) return true;
  return services_state.feeder.last_delivered && same_target(services_state.feeder.last_done, fifo);
}

// A status read must not create the file, so a missing one is judged by
// whether its directory would take it.
int file_status(const PrintTarget &t) {
  // While a job of ours is on its way to a FIFO, or has just reached it,
  // its reader is ours: an open now would join that job's stream and keep
  // it from ending. The job to come opens the FIFO itself once the reader
  // has closed the stream before.
  struct stat fifo {};
  if (::stat(t.where.c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode) && reader_between_jobs(t))
    return lpt_ready;
  int fd = ::open(t.where.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
      hold(t.where, fd);
    else
      ::close(fd);
    return lpt_ready;
  }
  if (errno == ENXIO) return reader_between_jobs(t) ? lpt_ready : lptioerror;
  if (errno != ENOENT) return lptioerror;
  std::string dir = parent_directory(t.where);
  struct stat st {};
  bool writable = ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                  ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  return writable ? lpt_ready : lptioerror;
}

int command_status() { return ::access("/bin/sh", X_OK) == 0 ? lpt_ready : lpttimeout; }

// The queue's state, and whether the spooler has given up on a job of ours.
int spooler_status(const std::string &queue) {
  std::vector<int> ids, aborted, ended;
  for (const SpooledJob &j : services_state.at_spooler) ids.push_back(j.id);
  int status = platform::spooler_status(queue, ids, aborted, ended);
  std::vector<SpooledJob> left;
  for (const SpooledJob &j : services_state.at_spooler) {
    if (std::find(aborted.begin(), aborted.end(), j.id) != aborted.end())
      failure("the print spooler gave it up", j.name);
    if (std::find(ended.begin(), ended.end(), j.id) == ended.end())
      left.push_back(j);
    else if (services_state.feeder.link >= 0)
      platform::tell_spooler_job_ended(services_state.feeder.link, j.id);
  }
  services_state.at_spooler = left;
  if (!aborted.empty()) {
    services_state.untold.pop_front();
    return lptioerror;
  }
  return status;
}

int target_status() {
  PrintTarget t = printer_target();
  switch (t.kind) {
    case TargetKind::device: return device_status(t.where);
    case TargetKind::file: return file_status(t);
    case TargetKind::command: return command_status();
    case TargetKind::spooler: return spooler_status(t.where);
    case TargetKind::none: break;
  }
  return lpttimeout;
}

// A copy of the program made by fork is a program of its own: it neither
// hands its jobs to the original's feeder nor hears its outcomes.
void leave_foreign_feeder() {
  if (services_state.feeder.link < 0 || services_state.feeder.owner == ::getpid()) return;
  ::close(services_state.feeder.link);
  services_state.feeder = FeederState{};
  services_state.untold.clear();
  if (services_state.held.fd >= 0) ::close(services_state.held.fd);
  services_state.held = HeldPrinter{};
}

void forget_feeder() {
  if (services_state.feeder.link >= 0) ::close(services_state.feeder.link);
  services_state.feeder.link = -1;
  for (const SentJob &j : services_state.feeder.outstanding)
    failure("the print feeder ended before the job", j.name);
  services_state.feeder.outstanding.clear();
}

// One word from the feeder; false when none is there.
bool hear_feeder(int timeout_ms, platform::FeederNews *heard = nullptr) {
  leave_foreign_feeder();
  if (services_state.feeder.link < 0) return false;
  platform::FeederNews news;
  std::string text;
  if (!platform::feeder_word(services_state.feeder.link, timeout_ms, news, text)) return false;
  if (heard) *heard = news;
  switch (news) {
    case platform::FeederNews::delivered:
    case platform::FeederNews::failed:
      if (news == platform::FeederNews::failed) services_state.untold.push_back(text);
      if (!services_state.feeder.outstanding.empty()) {
        SentJob done = std::move(services_state.feeder.outstanding.front());
        services_state.feeder.outstanding.pop_front();
        bool spooled =
            news == platform::FeederNews::delivered && done.target.kind == TargetKind::spooler;
        if (spooled && std::atoi(text.c_str()) > 0)
          services_state.at_spooler.push_back({std::atoi(text.c_str()), done.name});
        services_state.feeder.last_done = std::move(done.target);
      }
      services_state.feeder.last_delivered = news == platform::FeederNews::delivered;
      break;
    case platform::FeederNews::gone: forget_feeder(); return false;
    case platform::FeederNews::farewell: break;
  }
  return true;
}

int read_status() {
  while (hear_feeder(0)) {
  }
  if (!services_state.untold.empty()) {
    services_state.untold.pop_front();
    return lptioerror;
  }
  return target_status();
}

// A hangup (the terminal's window closed) ends the program as F5 would
// for its jobs: the feeder is told, since it cannot tell a hangup from a
// kill by itself. Whatever handled the signal before still does.
void on_hangup(int sig, siginfo_t *info, void *context) {
  if (services_state.feeder.link >= 0) platform::tell_ended(services_state.feeder.link, true);
  if (services_state.hangup_before.sa_flags & SA_SIGINFO) {
    services_state.hangup_before.sa_sigaction(sig, info, context);
  } else if (services_state.hangup_before.sa_handler != SIG_DFL &&
             services_state.hangup_before.sa_handler != SIG_IGN) {
    services_state.hangup_before.sa_handler(sig);
  } else {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
}

void watch_hangup() {
  if (services_state.hangup_watched) return;
  services_state.hangup_watched = true;
  struct sigaction now {};
  if (::sigaction(SIGHUP, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  services_state.hangup_before = now;
  struct sigaction mine {};
  mine.sa_sigaction = on_hangup;
  mine.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&mine.sa_mask);
  ::sigaction(SIGHUP, &mine, nullptr);
}

std::string working_directory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) ? std::string(path) : std::string();
}

// The feeder keeps no directory: a relative path is made whole here.
PrintTarget anchored(PrintTarget t, const std::string &directory) {
  bool path = t.kind == TargetKind::device || t.kind == TargetKind::file;
  if (path && !t.where.empty() && t.where[0] != '/' && !directory.empty())
    t.where = directory + "/" + t.where;
  return t;
}

void handover(const PrintJob &ended) {
  if (ended.target.kind == TargetKind::none) {
    failure(ended.target.where + " is not a printer");
    return;
  }
  leave_foreign_feeder();
  if (services_state.feeder.link < 0) {
    services_state.feeder.link = platform::start_feeder();
    services_state.feeder.owner = ::getpid();
  }
  if (services_state.feeder.link < 0) {
    failure(std::string("no process could be started to print: ") + std::strerror(errno));
    return;
  }
  watch_hangup();
  platform::HandedJob handed;
  handed.directory = working_directory();
  handed.target = anchored(ended.target, handed.directory);
  handed.name = services_state.job_name.empty() ? "a print job" : services_state.job_name;
  handed.bytes = ended.s_pool;
  bool fifo = services_state.held.fd >= 0 && ended.target.kind == TargetKind::file &&
              services_state.held.path == ended.target.where;
  if (fifo) handed.opened = services_state.held.fd;
  std::string why;
  bool sent = platform::hand_job(services_state.feeder.link, handed, why);
  if (fifo) release_held();
  if (!sent) {
    failure(why);
    return;
  }
  services_state.feeder.outstanding.push_back({ended.target, handed.name});
}

void say(const std::string &line) {
  std::string text = line + "\n";
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

// At the program's normal end, after its sign-off: the feeder is told to
// finish the jobs, and the user what has failed and what is still on its
// way.
void farewell() {
  platform::printer_end_job();
  release_held();
  leave_foreign_feeder();
  if (services_state.feeder.link >= 0) {
    platform::tell_ended(services_state.feeder.link, false);
    platform::FeederNews news = platform::FeederNews::delivered;
    while (hear_feeder(farewell_wait_ms, &news) && news != platform::FeederNews::farewell) {
    }
  }
  for (const std::string &line : services_state.untold) say(line);
  services_state.untold.clear();
  std::size_t waiting = services_state.feeder.outstanding.size();
  if (waiting == 1)
    say("1 print job is still being sent to the printer.");
  else if (waiting > 1)
    say(std::to_string(waiting) + " print jobs are still being sent to the printer.");
}

void start_job() {
  services_state.job = PrintJob{};
  services_state.job.open = true;
  services_state.job.target = printer_target();
}

// Registered before anything else can be, so that it runs after every
// other handler at the end: the program's own sign-off comes first.
[[maybe_unused]] const bool farewell_registered = std::atexit(farewell) == 0;

}  // namespace

void platform::printer_write(const char *bytes, std::size_t count) {
  if (count == 0) return;
  if (!services_state.job.open) start_job();
  services_state.job.s_pool.append(bytes, count);
}

void platform::printer_end_job() {
  if (!services_state.job.open) return;
  PrintJob ended = std::move(services_state.job);
  services_state.job = PrintJob{};
  handover(ended);
}

void platform::printer_title(const char *name) {
  services_state.job_name.clear();
  for (const char *p = name; *p; ++p)
    services_state.job_name += cp437_utf8(static_cast<unsigned char>(*p));
}

int platform::printer_read_status() { return read_status(); }

void platform::printer_wait() {
  printer_end_job();
  while (!services_state.feeder.outstanding.empty() && hear_feeder(-1)) {
  }
}
