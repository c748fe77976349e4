// Services layer: text files, file names, the command interpreter and the printer, over the
// terminal. The feeder: one process per program, started with its first print job, that outlives
// the program if it must. It keeps the jobs in its memory, takes them to the printer in the order
// they were printed, each whole, and tells the program how each went; once the program is gone, it
// tells a failure on the program's standard error. It holds no directory and no file of the
// program's: a file system the program was started from can be unmounted once the program has
// ended.
#include "services/printfeeder.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "core/printerstatus.h"
#include "core/visibletext.h"
#include "services/services_state.h"
#include "services/spooler.h"
#include "terminal/localecharset.h"

extern char **environ;

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t write_chunk = 64 * 1024;
constexpr std::size_t message_max = 16 * 1024;
constexpr std::size_t error_line_max = 200;
constexpr int cancel_grace_ms = 1000;
constexpr int fifo_open_wait_ms = 2000;
constexpr int fifo_close_wait_ms = 1000;
constexpr int retry_ms = 10;
constexpr int check_ms = 1000;    // how often a stalled printer is looked at
constexpr int follow_misses = 3;  // spooler reads in a row without an answer

// Words on the link, program to feeder.
constexpr char word_job = 'J';
constexpr char word_ended = 'E';
constexpr char word_hangup = 'H';
constexpr char word_seen = 'S';
// Feeder to program.
constexpr char word_delivered = '+';
constexpr char word_failed = '-';
constexpr char word_farewell = 'A';

// ---------------------------------------------------------------- the link

bool send_word(int link, const std::string &word, const int *fds, int nfds) {
  iovec part{const_cast<char *>(word.data()), word.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  if (nfds > 0) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(nfds * sizeof(int));
    cmsghdr *c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(nfds * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds, nfds * sizeof(int));
  }
  ssize_t n;
  while ((n = ::sendmsg(link, &message, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(word.size());
}

// One word; its descriptors (at most two) in `fds`, -1 where none came.
// 0 at the end of the link, -1 when nothing is there (or an error).
ssize_t receive_word(int link, std::string &word, int fds[2]) {
  word.resize(message_max);
  iovec part{word.data(), word.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  fds[0] = fds[1] = -1;
  ssize_t n;
  while ((n = ::recvmsg(link, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  word.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    std::memcpy(fds, CMSG_DATA(c), std::min<std::size_t>(count, 2) * sizeof(int));
  }
  return n;
}

// Fields of a word, after its first byte, each ending in a zero byte.
std::string field(const std::string &word, std::size_t &at) {
  std::size_t end = word.find('\0', at);
  if (end == std::string::npos) end = word.size();
  std::string text = word.substr(at, end - at);
  at = end + 1;
  return text;
}

// --------------------------------------------------------- the feeder itself

int elapsed_ms(SteadyClock::time_point since) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count());
}

std::string program_name() { return shown_program_name(); }

// A line on the program's standard error, opened anew each time: kept
// open, a terminal would stay in use after its window closed, and a
// remote login would wait for the feeder before it could end. A terminal
// that was closed meanwhile has lost its last link and is not written to.
void tell_stderr(const std::string &line) {
  struct stat st {};
  if (services_state.error_path < 0 || ::fstat(services_state.error_path, &st) != 0 ||
      st.st_nlink == 0)
    return;
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", services_state.error_path);
  int fd = ::open(path, O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  std::string text = line + "\n";
  [[maybe_unused]] ssize_t ignored = ::write(fd, text.data(), text.size());
  ::close(fd);
}

// The name is held as UTF-8, what the spooler takes as a job's title; the
// rest comes from the locale. Both come from outside: a command's words,
// the spooler's, a name, the program's own name.
void report(const std::string &name, bool delivered, const std::string &why) {
  Charset set = terminal_charset();
  std::string line = visible_text(program_name(), set, set) + ": printing " +
                     visible_text(name, Charset::utf8, set) +
                     " failed: " + visible_text(why, set, set);
  if (services_state.program == ProgramState::running) {
    std::string word(1, delivered ? word_delivered : word_failed);
    word += delivered ? why : line;
    if (send_word(services_state.link, word, nullptr, 0)) return;
  }
  if (!delivered) tell_stderr(line);
}

void close_fd(int &fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int unread(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

void stop_command() {
  if (services_state.now.command <= 0 || services_state.now.ended) return;
  ::kill(-services_state.now.command, SIGTERM);
  pollfd p{services_state.now.command_fd, POLLIN, 0};
  if (services_state.now.command_fd < 0 || ::poll(&p, 1, cancel_grace_ms) <= 0)
    ::kill(-services_state.now.command, SIGKILL);
  int status;
  while (::waitpid(services_state.now.command, &status, 0) < 0 && errno == EINTR) {
  }
  services_state.now.ended = true;
}

void forget_fifo() {
  close_fd(services_state.last_fifo.watch);
  services_state.last_fifo.path.clear();
}

// Closes the printer. A FIFO is watched from before the close, so that the
// reader's own close that follows it is not missed.
int close_sink() {
  bool fifo = services_state.now.pipe_like && services_state.now.command <= 0 &&
              services_state.now.sink >= 0;
  if (fifo) {
    forget_fifo();
    services_state.last_fifo.watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (services_state.last_fifo.watch >= 0 &&
        ::inotify_add_watch(services_state.last_fifo.watch,
                            services_state.now.job.target.where.c_str(), IN_CLOSE_NOWRITE) < 0)
      close_fd(services_state.last_fifo.watch);
    if (services_state.last_fifo.watch >= 0)
      services_state.last_fifo.path = services_state.now.job.target.where;
  }
  int closed = services_state.now.sink >= 0 ? ::close(services_state.now.sink) : 0;
  services_state.now.sink = -1;
  services_state.last_fifo.closed_at = SteadyClock::now();
  return closed;
}

// True once the reader of the FIFO the last job went to has closed it, or
// has had its time to: a reader that keeps it open gets the next job in
// the same stream.
bool reader_closed(const std::string &path) {
  if (services_state.last_fifo.watch < 0 || services_state.last_fifo.path != path) return true;
  alignas(inotify_event) char events[4096];
  bool closed = ::read(services_state.last_fifo.watch, events, sizeof events) > 0 ||
                elapsed_ms(services_state.last_fifo.closed_at) >= fifo_close_wait_ms;
  if (closed) forget_fifo();
  return closed;
}

void finish_delivery(bool delivered, const std::string &why) {
  stop_command();
  close_sink();
  close_fd(services_state.now.command_fd);
  close_fd(services_state.now.errors);
  close_fd(services_state.now.job.opened);
  std::string name = std::move(services_state.now.job.name);
  services_state.now = Delivery{};
  report(name, delivered, why);
}

// -------------------------------------------------------- starting a job

// The command runs in a session of its own, without a terminal, in the
// program's directory: the job is its input, its output goes nowhere and
// its error output to the feeder, which keeps the first line.
pid_t start_command(const QueuedJob &job, int input, int errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  if (!job.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, job.directory.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  char sh[] = "sh", dash_c[] = "-c";
  std::string line = job.target.where;
  char *argv[] = {sh, dash_c, line.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The spooler's client library runs in a process of its own, fed as a
// command is: the feeder never loads it, and never waits on the spooler.
pid_t start_spooler_client(const QueuedJob &job, int input, int errors) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setsid();
  ::dup2(input, STDIN_FILENO);
  ::dup2(errors, STDERR_FILENO);
  ::close_range(3, ~0U, 0);
  ::signal(SIGPIPE, SIG_DFL);
  ::_exit(spooler_print(job.target.where, job.name, STDIN_FILENO, STDERR_FILENO));
}

bool start_client(const QueuedJob &job) {
  int input[2], errors[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return false;
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return false;
  }
  services_state.now.command = job.target.kind == TargetKind::command
                                   ? start_command(job, input[0], errors[1])
                                   : start_spooler_client(job, input[0], errors[1]);
  ::close(input[0]);
  ::close(errors[1]);
  services_state.now.sink = input[1];
  services_state.now.errors = errors[0];
  if (services_state.now.command <= 0) return false;
  services_state.now.command_fd =
      static_cast<int>(::syscall(SYS_pidfd_open, services_state.now.command, 0));
  ::fcntl(services_state.now.sink, F_SETFL, O_NONBLOCK);
  ::fcntl(services_state.now.errors, F_SETFL, O_NONBLOCK);
  services_state.now.pipe_like = true;
  return true;
}

// O_NONBLOCK lets a FIFO without a reader fail instead of waiting for one
// for good, and a serial line open without its carrier.
int open_printer(const PrintTarget &target) {
  int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  if (target.kind == TargetKind::file) flags |= O_APPEND | O_CREAT;
  return ::open(target.where.c_str(), flags, 0644);
}

void take_sink(int fd) {
  services_state.now.sink = fd;
  struct stat st {};
  services_state.now.pipe_like = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// A FIFO's reader that opens it anew for each job may be between two.
void try_opening() {
  if (!reader_closed(services_state.now.job.target.where)) {
    services_state.now.opening_since = SteadyClock::now();
    return;
  }
  int fd = open_printer(services_state.now.job.target);
  if (fd >= 0) {
    services_state.now.opening = false;
    take_sink(fd);
  } else if (errno != ENXIO) {
    finish_delivery(false, services_state.now.job.target.where + ": " + std::strerror(errno));
  } else if (elapsed_ms(services_state.now.opening_since) >= fifo_open_wait_ms) {
    finish_delivery(false, "nothing reads " + services_state.now.job.target.where);
  }
}

void start_next() {
  services_state.now = Delivery{};
  services_state.now.active = true;
  services_state.now.job = std::move(services_state.waiting.front());
  services_state.waiting.pop_front();
  services_state.now.progress = SteadyClock::now();
  switch (services_state.now.job.target.kind) {
    case TargetKind::command:
    case TargetKind::spooler:
      if (!start_client(services_state.now.job))
        finish_delivery(false, "the print command could not be started");
      return;
    case TargetKind::device:
    case TargetKind::file:
      if (services_state.now.job.opened >= 0) {
        take_sink(services_state.now.job.opened);
        services_state.now.job.opened = -1;
        return;
      }
      services_state.now.opening = true;
      services_state.now.opening_since = SteadyClock::now();
      try_opening();
      return;
    case TargetKind::none: break;
  }
  finish_delivery(false,
                  services_state.now.job.lost.empty() ? "no printer" : services_state.now.job.lost);
}

// ------------------------------------------------------ moving the bytes

// The printer stopped taking the job: a command says why when it ends.
void broken() {
  if (services_state.now.command > 0) {
    if (services_state.now.pipe_like)
      services_state.now.taken =
          services_state.now.sent - static_cast<std::size_t>(unread(services_state.now.sink));
    close_fd(services_state.now.sink);
    return;
  }
  bool fifo = services_state.now.pipe_like;
  finish_delivery(false, fifo ? "nothing reads " + services_state.now.job.target.where
                              : services_state.now.job.target.where + ": " + std::strerror(errno));
}

void write_some() {
  const std::string &bytes = services_state.now.job.bytes;
  ssize_t n = ::write(services_state.now.sink, bytes.data() + services_state.now.sent,
                      std::min(bytes.size() - services_state.now.sent, write_chunk));
  if (n > 0) {
    services_state.now.sent += static_cast<std::size_t>(n);
  } else if (n < 0 && errno == EAGAIN) {
    // A printer port that cannot say when it will take more is asked again.
    if (!services_state.now.pipe_like) {
      services_state.now.pausing = true;
      services_state.now.resume_at = SteadyClock::now() + std::chrono::milliseconds(retry_ms);
    }
  } else if (n < 0 && errno != EINTR) {
    broken();
  }
}

void read_errors() {
  char chunk[512];
  ssize_t n;
  while (services_state.now.errors >= 0) {
    n = ::read(services_state.now.errors, chunk, sizeof chunk);
    if (n == 0) close_fd(services_state.now.errors);
    if (n < 0) {
      if (errno != EINTR) break;
      continue;
    }
    if (n == 0) break;
    if (services_state.now.error_text.size() < error_line_max)
      services_state.now.error_text.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string command_failure() {
  read_errors();
  std::string line =
      services_state.now.error_text.substr(0, services_state.now.error_text.find('\n'));
  // A line ended as CR LF (a printer or a host across the network) ends
  // at its CR too.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > error_line_max) line.resize(error_line_max);
  std::string how;
  if (WIFEXITED(services_state.now.status))
    how = "exit status " + std::to_string(WEXITSTATUS(services_state.now.status));
  else if (WIFSIGNALED(services_state.now.status))
    how = "ended by signal " + std::to_string(WTERMSIG(services_state.now.status));
  bool exited_well =
      WIFEXITED(services_state.now.status) && WEXITSTATUS(services_state.now.status) == 0;
  if (exited_well || services_state.now.ended == false)
    how = "it took " + std::to_string(services_state.now.taken) + " of " +
          std::to_string(services_state.now.job.bytes.size()) + " bytes";
  return line.empty() ? how : line + " (" + how + ")";
}

// The command's end is its outcome: every byte taken and exit status 0.
void command_ended() {
  if (::waitpid(services_state.now.command, &services_state.now.status, WNOHANG) !=
      services_state.now.command)
    return;
  services_state.now.ended = true;
  if (services_state.now.sink >= 0 && services_state.now.pipe_like)
    services_state.now.taken =
        services_state.now.sent - static_cast<std::size_t>(unread(services_state.now.sink));
  bool whole = services_state.now.taken == services_state.now.job.bytes.size();
  if (!whole || !WIFEXITED(services_state.now.status) ||
      WEXITSTATUS(services_state.now.status) != 0) {
    finish_delivery(false, command_failure());
    return;
  }
  // What a spooler's client says at the end of a job is the job's number.
  read_errors();
  int id = std::atoi(services_state.now.error_text.c_str());
  if (services_state.now.job.target.kind == TargetKind::spooler && id > 0)
    services_state.following.push_back({id, services_state.now.job.target.where,
                                        services_state.now.job.name, SteadyClock::now(),
                                        services_state.now.job.stall_ms});
  finish_delivery(true, services_state.now.job.target.kind == TargetKind::spooler
                            ? services_state.now.error_text
                            : "");
}

std::string stalled_why() {
  int seconds = services_state.now.job.stall_ms / 1000;
  std::string span = seconds % 60 == 0 ? std::to_string(seconds / 60) + " minutes"
                                       : std::to_string(seconds) + " seconds";
  return services_state.now.taken < services_state.now.job.bytes.size()
             ? "the printer took nothing for " + span
             : "the print command had not ended " + span + " after its job";
}

// Looks at the job after whatever woke the feeder.
void advance() {
  if (!services_state.now.active) return;
  if (services_state.now.opening) {
    try_opening();
    if (services_state.now.opening || !services_state.now.active) return;
  }
  if (services_state.now.sink >= 0) {
    std::size_t taken =
        services_state.now.sent - (services_state.now.pipe_like
                                       ? static_cast<std::size_t>(unread(services_state.now.sink))
                                       : 0);
    if (taken != services_state.now.taken) services_state.now.progress = SteadyClock::now();
    services_state.now.taken = taken;
  }
  if (services_state.now.command > 0 && !services_state.now.ended) {
    command_ended();
    if (!services_state.now.active) return;
  }
  if (elapsed_ms(services_state.now.progress) >= services_state.now.job.stall_ms) {
    finish_delivery(false, stalled_why());
    return;
  }
  if (services_state.now.sink >= 0 &&
      services_state.now.taken == services_state.now.job.bytes.size()) {
    // All taken: a file system may report a lost write only at the close.
    bool closed = close_sink() == 0;
    if (services_state.now.command <= 0)
      finish_delivery(
          closed, closed ? "" : services_state.now.job.target.where + ": " + std::strerror(errno));
  }
}

// ------------------------------------------------------- the program's words

void take_job(const std::string &word, int fds[2]) {
  QueuedJob job;
  std::size_t at = 1;
  std::string kind = field(word, at);
  job.target.kind = static_cast<TargetKind>(kind.empty() ? 0 : kind[0] - '0');
  job.target.where = field(word, at);
  job.directory = field(word, at);
  job.name = field(word, at);
  job.stall_ms = std::atoi(field(word, at).c_str());
  job.opened = fds[1];
  bool read = fds[0] >= 0;
  if (read) {
    struct stat st {};
    read = ::fstat(fds[0], &st) == 0;
    job.bytes.resize(read ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t got = 0;
    while (read && got < job.bytes.size()) {
      ssize_t n =
          ::pread(fds[0], job.bytes.data() + got, job.bytes.size() - got, static_cast<off_t>(got));
      if (n <= 0)
        read = false;
      else
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
  }
  services_state.waiting.push_back(std::move(job));
  if (!read) {
    // Its bytes did not come through (no descriptor left to take them):
    // told as any failure, in its turn.
    services_state.waiting.back().target.kind = TargetKind::none;
    services_state.waiting.back().lost = "the job's bytes could not be taken over";
  }
}

void hear_program() {
  std::string word;
  int fds[2];
  for (;;) {
    ssize_t n = receive_word(services_state.link, word, fds);
    if (n < 0) return;
    if (n == 0) {
      services_state.program = ProgramState::killed;
      return;
    }
    if (word[0] == word_job) {
      take_job(word, fds);
      continue;
    }
    for (int fd : {fds[0], fds[1]})
      if (fd >= 0) ::close(fd);
    if (word[0] == word_seen) {
      int id = std::atoi(word.c_str() + 1);
      std::erase_if(services_state.following, [id](const FollowedJob &j) { return j.id == id; });
      continue;
    }
    if (word[0] == word_hangup) {
      services_state.program = ProgramState::hung_up;
      return;
    }
    if (word[0] == word_ended) {
      send_word(services_state.link, std::string(1, word_farewell), nullptr, 0);
      services_state.program = ProgramState::ended;
      return;
    }
  }
}

// A program that was ended by a signal other than a hangup takes its jobs
// that have not begun with it; a job the printer has begun to take always
// reaches its end, as half a page is the worst a printer can give.
void drop_unstarted() {
  const std::string why = "dropped: " + program_name() + " was ended first";
  bool begun = services_state.now.taken > 0 ||
               (!services_state.now.pipe_like && services_state.now.sent > 0);
  if (services_state.now.active && !begun) finish_delivery(false, why);
  for (QueuedJob &job : services_state.waiting) {
    if (job.opened >= 0) ::close(job.opened);
    report(job.name, false, why);
  }
  services_state.waiting.clear();
}

// Once the program has ended and every job has gone, the jobs at the
// spooler are asked after until each is done with, as long as a stalled
// job would be waited for; one the spooler gives up is a failed job.
void follow_spooler() {
  std::vector<int> ids, aborted, ended;
  for (const FollowedJob &j : services_state.following) ids.push_back(j.id);
  int status = spooler_status(services_state.following.front().queue, ids, aborted, ended);
  services_state.unanswered =
      status == lpttimeout && aborted.empty() && ended.empty() ? services_state.unanswered + 1 : 0;
  std::vector<FollowedJob> left;
  for (const FollowedJob &j : services_state.following) {
    if (std::find(aborted.begin(), aborted.end(), j.id) != aborted.end())
      report(j.name, false, "the print spooler gave it up");
    bool done = std::find(ended.begin(), ended.end(), j.id) != ended.end();
    if (!done && elapsed_ms(j.since) < j.stall_ms && services_state.unanswered < follow_misses)
      left.push_back(j);
  }
  services_state.following = std::move(left);
  if (!services_state.following.empty()) ::poll(nullptr, 0, check_ms);
}

int wait_ms() {
  if (!services_state.now.active) return -1;
  if (services_state.now.opening || services_state.now.pausing) return retry_ms;
  // A command's pipe empties without a word: looked at often while it has
  // bytes, less often while the printer takes nothing.
  if (services_state.now.sink >= 0 &&
      services_state.now.sent == services_state.now.job.bytes.size())
    return retry_ms;
  return check_ms;
}

void reset_signals() {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &plain, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a reader that went away is a failed job
  ::signal(SIGXFSZ, SIG_IGN);  // so is a file that reached the size limit
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Nothing of the program's stays open but the link and, as a path, its
// standard error; no directory is held.
void leave_program(int feeder_end, int program_end) {
  ::close(program_end);
  services_state.error_path = ::open("/proc/self/fd/2", O_PATH | O_CLOEXEC);
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  int keep[] = {feeder_end, services_state.error_path, null};
  std::sort(std::begin(keep), std::end(keep));
  unsigned from = 3;
  for (int fd : keep) {
    if (fd < 0) continue;
    if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = std::max(from, static_cast<unsigned>(fd) + 1);
  }
  ::close_range(from, ~0U, 0);
  if (null > 2) ::close(null);
  [[maybe_unused]] int ignored = ::chdir("/");
}

[[noreturn]] void run_feeder(int feeder_end, int program_end) {
  ::setsid();
  reset_signals();
  leave_program(feeder_end, program_end);
  services_state.link = feeder_end;
  for (;;) {
    if (services_state.program == ProgramState::killed) drop_unstarted();
    if (!services_state.now.active && !services_state.waiting.empty()) start_next();
    if (!services_state.now.active && services_state.waiting.empty() &&
        services_state.program != ProgramState::running) {
      if (services_state.following.empty()) ::_exit(0);
      follow_spooler();
      continue;
    }
    if (!services_state.now.active && !services_state.waiting.empty()) continue;
    pollfd fds[4] = {
        {services_state.program == ProgramState::running ? services_state.link : -1, POLLIN, 0},
        // With every byte written, only a reader that goes away is heard.
        {services_state.now.sink >= 0 && !services_state.now.pausing ? services_state.now.sink : -1,
         static_cast<short>(services_state.now.sent < services_state.now.job.bytes.size() ? POLLOUT
                                                                                          : 0),
         0},
        {services_state.now.command_fd, POLLIN, 0},
        {services_state.now.errors, POLLIN, 0},
    };
    ::poll(fds, 4, wait_ms());
    if (fds[0].revents) hear_program();
    if (fds[3].revents) read_errors();
    if (services_state.now.pausing && SteadyClock::now() >= services_state.now.resume_at)
      services_state.now.pausing = false;
    if (fds[1].revents & (POLLERR | POLLHUP))
      broken();
    else if (fds[1].revents & POLLOUT)
      write_some();
    advance();
  }
}

}  // namespace

// The feeder is a grandchild, so that nobody has to wait for it: the
// program would otherwise keep a zombie.
int start_feeder() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  pid_t middle = ::fork();
  if (middle < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return -1;
  }
  if (middle == 0) {
    pid_t feeder = ::fork();
    if (feeder == 0) run_feeder(ends[1], ends[0]);
    ::_exit(feeder > 0 ? 0 : 1);
  }
  ::close(ends[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    // Children that reap themselves (SIGCHLD ignored) leave no status.
    if (errno == ECHILD) return ends[0];
    if (errno != EINTR) break;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ends[0];
  ::close(ends[0]);
  return -1;
}

// The bytes go in a memory file, so that handing over never waits on the
// feeder whatever the job's size.
bool hand_job(int link, const HandedJob &job, std::string &why) {
  int bytes = ::memfd_create("print job", MFD_CLOEXEC);
  if (bytes < 0) {
    why = std::string("no room for the job: ") + std::strerror(errno);
    return false;
  }
  // The memory file counts against a file-size limit: a job bigger than
  // that is refused as one that does not fit in memory, so the signal the
  // limit sends is ignored while the job is written, and only then.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  bool ignoring = ::sigaction(SIGXFSZ, &ignore, &before) == 0;
  std::size_t written = 0;
  int error = 0;
  while (written < job.bytes.size()) {
    ssize_t n = ::write(bytes, job.bytes.data() + written, job.bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (ignoring) ::sigaction(SIGXFSZ, &before, nullptr);
  if (error != 0) {
    why = std::string("no room for the job: ") + std::strerror(error);
    ::close(bytes);
    return false;
  }
  std::string word(1, word_job);
  for (const std::string &f :
       {std::string(1, static_cast<char>('0' + static_cast<int>(job.target.kind))),
        job.target.where, job.directory, job.name, std::to_string(services_state.stalled_job_ms)})
    word += f + '\0';
  int fds[2] = {bytes, job.opened};
  bool sent = send_word(link, word, fds, job.opened >= 0 ? 2 : 1);
  if (!sent) why = std::string("the job could not be handed over: ") + std::strerror(errno);
  ::close(bytes);
  return sent;
}

void tell_spooler_job_ended(int link, int job) {
  send_word(link, word_seen + std::to_string(job), nullptr, 0);
}

void tell_ended(int link, bool hangup) {
  char word = hangup ? word_hangup : word_ended;
  ::send(link, &word, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool feeder_word(int link, int timeout_ms, FeederNews &news, std::string &text) {
  pollfd p{link, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return false;
  std::string word;
  int fds[2];
  ssize_t n = receive_word(link, word, fds);
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  if (n < 0) return false;
  text.clear();
  if (n == 0)
    news = FeederNews::gone;
  else if (word[0] == word_farewell)
    news = FeederNews::farewell;
  else
    news = word[0] == word_delivered ? FeederNews::delivered : FeederNews::failed;
  if (n > 0) text = word.substr(1);
  return true;
}

}  // namespace platform
