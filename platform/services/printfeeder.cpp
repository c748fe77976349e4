// Services layer: text files, file names, the command interpreter and the printer, over the terminal.
// The feeder: a process that outlives the program if it must, takes one
// spooled job to the printer and reports how that went. Jobs reach the
// printer in the order they were printed: each feeder first waits for the
// one before it.
#include "printfeeder.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

extern char **environ;

namespace platform {

namespace {

// Where the feeder keeps its links once every other descriptor is closed.
constexpr int lifelinefd = 3;
constexpr int reportfd = 4;
constexpr int previousfd = 5;
constexpr int donefd = 6;

constexpr std::size_t writechunk = 64 * 1024;
constexpr int cancelgracems = 1000;
constexpr int fifoopenwaitms = 2000;
constexpr int fifoopenretryms = 10;

enum class viewerstate { running, ended, killed };

viewerstate viewer = viewerstate::running;
pid_t command = -1;   // the print command, once started
int commandfd = -1;   // a descriptor that turns readable when it exits

int waitms(int fd, short events, int timeoutms) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, timeoutms);
}

// A program that is killed takes its unfinished jobs with it: nothing of it
// may run on unwatched, least of all a command that never reads its job.
[[noreturn]] void cancel() {
  if (command > 0) {
    ::kill(-command, SIGTERM);
    if (commandfd < 0 || waitms(commandfd, POLLIN, cancelgracems) <= 0) ::kill(-command, SIGKILL);
  }
  ::_exit(0);
}

// Waits until `fd` shows `events` (a negative fd: only the timeout counts)
// or `timeoutms` passes, watching the program meanwhile.
void waitfor(int fd, short events, int timeoutms) {
  pollfd fds[2] = {{fd, events, 0}, {viewer == viewerstate::running ? lifelinefd : -1, POLLIN, 0}};
  if (::poll(fds, 2, timeoutms) > 0 && fds[1].revents != 0) {
    // The byte is left in the pipe for every other feeder to see.
    viewer = (fds[1].revents & POLLIN) ? viewerstate::ended : viewerstate::killed;
  }
  if (viewer == viewerstate::killed) cancel();
}

void resetsignals() {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &plain, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a reader that went away is a failed job
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Keeps the links at fixed places and nothing else: no terminal, no file
// of the program's stays open in the feeder or reaches the command. The
// links are the feeder's alone: a command holding the end that says its job
// is done, or a daemon it leaves behind, would hold up the next job.
void keeponlylinks(const feederlinks &links) {
  const int from[] = {links.lifeline, links.report, links.previous, links.done};
  int parked[4];
  for (int i = 0; i < 4; ++i) parked[i] = from[i] >= 0 ? ::fcntl(from[i], F_DUPFD, 16) : -1;
  for (int i = 0; i < 4; ++i) {
    int link = lifelinefd + i;
    if (parked[i] >= 0 && ::dup2(parked[i], link) >= 0) ::fcntl(link, F_SETFD, FD_CLOEXEC);
    else ::close(link);
  }
  ::close_range(donefd + 1, ~0U, 0);
  int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  if (null > 2) ::close(null);
}

void awaitpreviousjob() {
  if (::fcntl(previousfd, F_GETFD) < 0) return;
  for (;;) {
    pollfd p{previousfd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) return;  // hung up: that job is done
    waitfor(previousfd, POLLIN, -1);
  }
}

bool sendall(int fd, const std::string &job) {
  std::size_t sent = 0;
  while (sent < job.size()) {
    waitfor(fd, POLLOUT, -1);
    ssize_t n = ::write(fd, job.data() + sent, std::min(job.size() - sent, writechunk));
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

bool deliverto(int fd, const std::string &job) {
  if (fd < 0) return false;
  bool sent = sendall(fd, job);
  // A file system may report a lost write only at the close.
  return ::close(fd) == 0 && sent;
}

// O_NONBLOCK lets a FIFO without a reader fail instead of waiting for one
// for good; a device gets it only for the open, which a serial line would
// otherwise hold until its carrier comes up. The status read just before
// opened the FIFO as well, which ends a reader's job as an empty one: a
// reader that opens the FIFO anew for each job is given a moment to.
int openfile(const std::string &path) {
  int waitedms = 0;
  for (;;) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != ENXIO || waitedms >= fifoopenwaitms) return fd;
    waitfor(-1, 0, fifoopenretryms);
    waitedms += fifoopenretryms;
  }
}

int opendevice(const std::string &path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The command runs in a session of its own, without a controlling
// terminal: the job is its input, its output goes nowhere.
pid_t startcommand(const std::string &text, int input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  char sh[] = "sh", dashc[] = "-c";
  std::string line = text;
  char *argv[] = {sh, dashc, line.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// True when the command took every byte of the job. A command that exits
// without reading all of it (head -c1 on a short job) gets no EPIPE, so the
// pipe is watched until it drains or the command is gone.
bool drained(int fd, int &status, bool &reaped) {
  int nap = 1;
  for (;;) {
    int unread = 0;
    if (::ioctl(fd, FIONREAD, &unread) != 0 || unread == 0) return true;
    if (::waitpid(command, &status, WNOHANG) == command) {
      reaped = true;
      return ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
    }
    waitfor(commandfd, POLLIN, nap);
    nap = std::min(nap * 2, 50);
  }
}

bool reap(int &status) {
  for (;;) {
    pid_t r = ::waitpid(command, &status, WNOHANG);
    if (r == command) return true;
    if (r < 0 && errno != EINTR) return false;
    waitfor(commandfd, POLLIN, commandfd >= 0 ? -1 : 100);
  }
}

bool delivertocommand(const std::string &text, const std::string &job) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  command = startcommand(text, ends[0]);
  ::close(ends[0]);
  if (command <= 0) {
    ::close(ends[1]);
    return false;
  }
  commandfd = static_cast<int>(::syscall(SYS_pidfd_open, command, 0));
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  int status = 0;
  bool reaped = false;
  bool sent = sendall(ends[1], job) && drained(ends[1], status, reaped);
  ::close(ends[1]);
  if (!reaped) reaped = reap(status);
  // A command reaped elsewhere has an unknown outcome: it counts as done.
  return sent && (!reaped || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
}

bool deliver(const printtarget &target, const std::string &job) {
  switch (target.kind) {
    case targetkind::device: return deliverto(opendevice(target.where), job);
    case targetkind::file: return deliverto(openfile(target.where), job);
    case targetkind::command: return delivertocommand(target.where, job);
    case targetkind::none: break;
  }
  return false;
}

[[noreturn]] void runfeeder(const printtarget &target, const std::string &job, const feederlinks &links) {
  ::setsid();
  resetsignals();
  keeponlylinks(links);
  awaitpreviousjob();
  char outcome = deliver(target, job) ? jobdelivered : jobfailed;
  // Nobody hears it once the program is gone: EPIPE then.
  [[maybe_unused]] ssize_t ignored = ::write(reportfd, &outcome, 1);
  ::_exit(0);
}

}  // namespace

// The feeder is a grandchild, so that nobody has to wait for it: the
// program would otherwise keep a zombie per job.
bool startfeeder(const printtarget &target, const std::string &job, const feederlinks &links) {
  pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    pid_t feeder = ::fork();
    if (feeder == 0) runfeeder(target, job, links);
    ::_exit(feeder > 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    // Children that reap themselves (SIGCHLD ignored) leave no status.
    if (errno == ECHILD) return true;
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
