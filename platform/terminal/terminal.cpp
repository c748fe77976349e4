// The terminal layer: its one owner of the real terminal.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/capabilities.h"
#include "terminal/clock.h"
#include "terminal/localecharset.h"
#include "terminal/terminal_state.h"

namespace platform {

namespace {

// Leaves the full screen: colours, autowrap and cursor as a shell expects.
// The screen is cleared in the terminal's own colours first, so that a
// terminal without an alternate screen keeps nothing of the program's.
// While the full screen is up, the mouse wheel sends Up and Down there
// (alternate scroll), with no mouse reporting: selecting text still works.
constexpr char leave_screen[] = "\x1b[0m\x1b[H\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1007l\x1b[?1049l";
constexpr char enter_screen[] = "\x1b[?1049h\x1b[?7l\x1b[?1007h";
constexpr char lend_screen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1007l";
// Inside the full screen of an outer program on the same terminal (view
// run from F3 of view): that one keeps its alternate screen, and this one
// draws on it and leaves it there, for the outer one to draw again. Its
// sign-off then stays where the user is, not on the terminal's own screen.
constexpr size_t alternate_screen_bytes = 8;  // ESC [ ? 1049 h or l, at the ends
// A terminal whose alternate screen does not keep the cursor of its own
// (dvtm) gets it saved before entering and restored after leaving: the
// sign-off then lands below the user's last output, not over it.
constexpr char save_cursor_bytes[] =
    "\x1b"
    "7";
constexpr char restore_cursor_bytes[] =
    "\x1b"
    "8";
// While keys are read: cursor keys in application mode, the one form every
// terminal sends alike, and pastes bracketed, so that a paste is never
// taken for keys. The keypad stays numeric (no ESC =): in keypad mode PuTTY
// sends its Num Lock and / * - as F1-F4 and its digits as cursor keys, and
// the Linux console its digits as cursor keys even with Num Lock on.
constexpr char key_modes[] = "\x1b[?1h\x1b[?2004h";
constexpr char plain_keys[] = "\x1b[?1l\x1b[?2004l";
constexpr size_t longest_leave =
    sizeof leave_screen + sizeof restore_cursor_bytes + sizeof plain_keys + sizeof line_drawing_off;

// How long the restore path goes on offering its bytes to a terminal that
// takes none of them.
constexpr long urgent_milliseconds = 1000;

// Only async-signal-safe calls from here to the handlers: this runs inside
// signal handlers too. A write that cannot go out in time is dropped.
// Where the terminal's modes are sent: the screen, or the keyboard's
// terminal when the screen is a file or a pipe.
int modes_fd() {
  return terminal_state.screen_held || isatty(terminal_state.screen) ? terminal_state.screen
                                                                     : terminal_state.keyboard;
}

void urgent_write(const char *bytes, size_t count) {
  int fd = terminal_state.urgent_screen >= 0 ? terminal_state.urgent_screen : modes_fd();
  long long deadline = monotonic_ms() + urgent_milliseconds;
  while (count > 0) {
    long long left = deadline - monotonic_ms();
    if (left <= 0) return;
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
    deadline = monotonic_ms() + urgent_milliseconds;
  }
}

void append(char *out, size_t &used, const char *text, size_t count) {
  std::memcpy(out + used, text, count);
  used += count;
}

template <size_t n>
void urgent_write(const char (&sequence)[n]) {
  urgent_write(sequence, n - 1);
}

// Changing the terminal from the background raises SIGTTOU, which would stop
// the program on its way out: the restore path changes it all the same.
struct TtouBlocked {
  sigset_t previous;
  TtouBlocked() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  }
  ~TtouBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

bool keyboard_controls() { return tcgetpgrp(terminal_state.keyboard) >= 0; }

// Makes `group` the terminal's foreground group.
void give_foreground(pid_t group) {
  TtouBlocked blocked;
  if (group > 0 && tcgetpgrp(terminal_state.keyboard) != group)
    tcsetpgrp(terminal_state.keyboard, group);
}

void notice_resize() {
  if (terminal_state.resize_pipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = ::write(terminal_state.resize_pipe[1], &b, 1);
    (void)ignored;
  }
}

// The terminal as the program found it, for now: what the program has
// taken stays recorded, and its next frame shows the full screen again.
void release_terminal() {
  TtouBlocked blocked;
  char out[longest_leave];
  size_t used = 0;
  if (terminal_state.screen_held)
    append(out, used, leave_screen,
           sizeof leave_screen - 1 - (terminal_state.inside_outer ? alternate_screen_bytes : 0));
  if (terminal_state.screen_held && terminal_state.sets_line_drawing)
    append(out, used, line_drawing_off, sizeof line_drawing_off - 1);
  if (terminal_state.screen_held && terminal_state.cursor_saved)
    append(out, used, restore_cursor_bytes, sizeof restore_cursor_bytes - 1);
  if (terminal_state.key_modes_on) append(out, used, plain_keys, sizeof plain_keys - 1);
  urgent_write(out, used);
  terminal_state.screen_held = 0;
  terminal_state.cursor_saved = 0;
  terminal_state.key_modes_on = 0;
  if (terminal_state.have_original && (terminal_state.keyboard_raw || terminal_state.lent))
    tcsetattr(terminal_state.keyboard, TCSANOW, &terminal_state.original_mode);
  terminal_state.keyboard_raw = 0;
}

// The program's keys put on the terminal again, whatever happened to it
// meanwhile; the screen and the key modes go with the next frame, which draws
// everything. A child that has the terminal keeps it as it is.
void apply_modes() {
  if (terminal_state.lent) return;
  if (terminal_state.keyboard_taken &&
      tcsetattr(terminal_state.keyboard, TCSANOW, &terminal_state.raw_mode) == 0)
    terminal_state.keyboard_raw = 1;
  terminal_state.screen_held = 0;
  terminal_state.key_modes_on = 0;
  notice_resize();
}

void restore_now() {
  // A child that dies without handing the terminal back leaves its group
  // in the foreground.
  if (terminal_state.lent && terminal_state.foreground_at_lend) give_foreground(getpgrp());
  release_terminal();
  terminal_state.keyboard_taken = 0;
  terminal_state.screen_taken = 0;
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void on_fatal_signal(int sig) {
  // A child that holds the terminal goes down with us, as on a hangup: its
  // whole job, as a hangup of the terminal would reach it.
  if (terminal_state.lent_to > 0 &&
      (!terminal_state.foreground_at_lend || ::kill(-terminal_state.lent_to, SIGHUP) != 0))
    ::kill(terminal_state.lent_to, SIGHUP);
  restore_now();
  signal(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
}

// Ended by a signal, not by a fault: the answer to a status request still
// awaited is read first, so that it is not left for the shell.
void on_ending_signal(int sig) {
  if (!terminal_state.lent && terminal_state.before_leaving) terminal_state.before_leaving();
  on_fatal_signal(sig);
}

// Stopped by TSTP: the terminal goes back as it was while the program is
// stopped. The stop itself is TSTP's own, so that a program nobody could
// continue (an orphaned process group) is not stopped at all. It goes to
// the program's whole process group, its job: a shell takes the terminal
// back only once every process of the job has stopped, and the writer of
// `tail -f log | view` would otherwise keep the job running behind a blank
// screen.
void on_stop(int) {
  int saved = errno;
  sig_atomic_t before = terminal_state.continuations;
  terminal_state.stopped_holder =
      terminal_state.lent && keyboard_controls() ? tcgetpgrp(terminal_state.keyboard) : 0;
  // A child's job of its own stops with the program: left running in the
  // background, a shell there reads the terminal, fails and ends.
  bool child_job = terminal_state.stopped_holder > 0 && terminal_state.stopped_holder != getpgrp();
  if (child_job) ::kill(-terminal_state.stopped_holder, SIGSTOP);
  if (!terminal_state.lent && terminal_state.before_leaving)
    terminal_state.before_leaving();  // e.g. a status answer is not left to the shell
  release_terminal();
  struct sigaction stop {
  }, previous{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &previous);
  unblock(SIGTSTP);
  ::kill(0, SIGTSTP);
  sigaction(SIGTSTP, &previous, nullptr);
  if (terminal_state.continuations == before) {
    // Not stopped after all (nothing could continue it): the child goes on.
    if (child_job) ::kill(-terminal_state.stopped_holder, SIGCONT);
    terminal_state.stopped_holder = 0;
    apply_modes();
  }
  errno = saved;
}

// Continued, after TSTP or after a STOP that no handler saw: the terminal
// may have been changed in any way meanwhile, so the modes are set again and
// the whole screen drawn again.
void on_continue(int) {
  int saved = errno;
  terminal_state.continuations = terminal_state.continuations + 1;
  if (terminal_state.stopped_holder > 0 && terminal_state.stopped_holder != getpgrp()) {
    // The child's own job had the terminal when the program stopped.
    give_foreground(terminal_state.stopped_holder);
    ::kill(-terminal_state.stopped_holder, SIGCONT);
  }
  terminal_state.stopped_holder = 0;
  apply_modes();
  errno = saved;
}

void on_resize(int) {
  int saved = errno;
  notice_resize();
  errno = saved;
}

void install_handler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// Opens the terminal behind `fd` once more, as a file of the program's own
// that no other process shares, so that it can be made non-blocking.
int reopen_non_blocking(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// A signal ignored when the program started (nohup, a shell's trap '')
// stays ignored. The handler goes in with the same call that tells what
// was there, and an ignored signal gets its SIG_IGN back: one call for
// each of some 45 signals, not two. The caller blocks the signals
// meanwhile, and an ignored one that came in between is discarded when
// SIG_IGN is set again.
void install_fatal_handler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  struct sigaction old {};
  if (sigaction(sig, &sa, &old) == 0 && old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
}

// Every signal whose default ends the program.
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// Faults: a fault inside the handler ends the program at once.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

void install_handlers() {
  if (terminal_state.handlers_installed) return;
  terminal_state.handlers_installed = true;
  terminal_state.urgent_screen = reopen_non_blocking(
      isatty(terminal_state.screen) ? terminal_state.screen : terminal_state.keyboard);
  sigset_t installing, before;
  sigemptyset(&installing);
  for (int sig : ending_signals) sigaddset(&installing, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&installing, sig);
  for (int sig : fault_signals) sigaddset(&installing, sig);
  pthread_sigmask(SIG_BLOCK, &installing, &before);
  for (int sig : ending_signals) install_fatal_handler(sig, on_ending_signal, 0);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install_fatal_handler(sig, on_ending_signal, 0);
  for (int sig : fault_signals)
    install_fatal_handler(sig, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  install_handler(SIGTSTP, on_stop, SA_RESTART);
  install_handler(SIGCONT, on_continue, SA_RESTART);
  if (::pipe(terminal_state.resize_pipe) == 0) {
    for (int fd : terminal_state.resize_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  install_handler(SIGWINCH, on_resize, SA_RESTART);
}

}  // namespace

void before_signal_leave(void (*settle)()) { terminal_state.before_leaving = settle; }

int keyboard_fd() { return terminal_state.keyboard; }
int screen_fd() { return terminal_state.screen; }
bool keyboard_is_terminal() { return isatty(terminal_state.keyboard) == 1; }
bool key_reads_never_wait() { return terminal_state.keyboard_raw; }
bool screen_is_terminal() { return isatty(terminal_state.screen) == 1; }

bool use_controlling_terminal() {
  bool keys = isatty(STDIN_FILENO) == 1, shown = isatty(STDOUT_FILENO) == 1;
  if (keys && shown) return true;
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  if (!keys) terminal_state.keyboard = tty;
  if (!shown) terminal_state.screen = tty;
  return true;
}

namespace {

bool cannot_stop(int sig) {
  struct sigaction current {};
  sigset_t blocked;
  sigaction(sig, nullptr, &current);
  pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
  return current.sa_handler == SIG_IGN || sigismember(&blocked, sig) == 1;
}

// A program started in the background waits, stopped, until it is in the
// terminal's foreground, as a job that reads the terminal does. One that
// nothing can stop there (TTIN or TTOU ignored, or no shell that could
// continue it) says so and ends before it draws or reads anything: it
// would draw over the foreground's screen and take its keys, or fail.
void wait_for_foreground() {
  while (keyboard_controls() && tcgetpgrp(terminal_state.keyboard) != getpgrp()) {
    sig_atomic_t before = terminal_state.continuations;
    if (!cannot_stop(SIGTTIN) && !cannot_stop(SIGTTOU)) ::kill(0, SIGTTIN);
    if (terminal_state.continuations != before) continue;
    std::fprintf(stderr,
                 "%s: not in the terminal's foreground, and nothing can stop it until it is: "
                 "run it in the foreground\n",
                 shown_program_name());
    std::exit(1);
  }
}

}  // namespace

void take_keyboard() {
  if (terminal_state.keyboard_taken || !keyboard_is_terminal()) return;
  install_handlers();
  wait_for_foreground();
  if (!terminal_state.have_original) {
    if (tcgetattr(terminal_state.keyboard, &terminal_state.original_mode) != 0) return;
    terminal_state.have_original = 1;
  }
  terminal_state.raw_mode = terminal_state.original_mode;
  terminal_state.raw_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  terminal_state.raw_mode.c_iflag &=
      ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  // A read returns at once with what has arrived, even nothing: the key
  // reader polls before it reads, and a read that finds nothing then (a
  // signal's handler took the bytes) must not wait for the next key.
  terminal_state.raw_mode.c_cc[VMIN] = 0;
  terminal_state.raw_mode.c_cc[VTIME] = 0;
  if (tcsetattr(terminal_state.keyboard, TCSANOW, &terminal_state.raw_mode) == 0) {
    terminal_state.keyboard_raw = 1;
    terminal_state.keyboard_taken = 1;
  }
}

namespace {

// The screen's terminal, as a program run with the terminal lent finds it.
std::string screen_mark() {
  struct stat st {};
  if (::fstat(terminal_state.screen, &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  return std::to_string(st.st_rdev);
}

}  // namespace

std::string held_screen_mark() {
  return terminal_state.screen_held ? screen_mark() : std::string();
}

int suspend_character() {
  if (!terminal_state.keyboard_taken || !terminal_state.have_original) return -1;
  cc_t c = terminal_state.original_mode.c_cc[VSUSP];
  return c == _POSIX_VDISABLE ? -1 : c;
}

// As a TSTP from outside: its handler gives the terminal back and stops.
void suspend_program() { raise(SIGTSTP); }

void take_screen() {
  if (terminal_state.screen_taken || !screen_is_terminal()) return;
  const char *outer = std::getenv(held_screen_variable);
  terminal_state.inside_outer = outer != nullptr && *outer != '\0' && screen_mark() == outer;
  terminal_state.cursor_around =
      !terminal_state.inside_outer && the_capabilities().alt_screen_loses_cursor;
  install_handlers();
  terminal_state.screen_taken = 1;
  terminal_state.sets_line_drawing = terminal_charset() != Charset::utf8;
  take_keyboard();
}

bool holds_screen() { return terminal_state.screen_taken; }

bool send_to_screen(std::string_view bytes) {
  // Most frames have no mode due with them: they go as they are, uncopied.
  if (terminal_state.screen_held && !(terminal_state.keyboard_raw && !terminal_state.key_modes_on))
    return write_all(terminal_state.screen, bytes, true);
  std::string out;
  if (terminal_state.screen_taken && !terminal_state.screen_held) {
    // Saved once until restored: a screen entered again after a STOP that
    // no handler saw is still the alternate one.
    if (terminal_state.cursor_around && !terminal_state.cursor_saved) out += save_cursor_bytes;
    out += enter_screen + (terminal_state.inside_outer ? alternate_screen_bytes : 0);
    terminal_state.cursor_saved = terminal_state.cursor_around;
    terminal_state.screen_held = 1;
  }
  if (terminal_state.keyboard_raw && !terminal_state.key_modes_on) {
    out += key_modes;
    terminal_state.key_modes_on = 1;
  }
  if (terminal_state.screen_held) {
    out += bytes;
    return write_all(terminal_state.screen, out, true);
  }
  return write_all(modes_fd(), out, true);
}

void lend_terminal() {
  terminal_state.foreground_at_lend =
      keyboard_controls() && tcgetpgrp(terminal_state.keyboard) == getpgrp();
  terminal_state.lent = 1;
  std::string out;
  if (terminal_state.screen_held) out += lend_screen;
  if (terminal_state.screen_held && terminal_state.sets_line_drawing) out += line_drawing_off;
  if (terminal_state.key_modes_on) out += plain_keys;
  terminal_state.key_modes_on = 0;
  write_all(modes_fd(), out);
  if (terminal_state.keyboard_raw && terminal_state.have_original)
    tcsetattr(terminal_state.keyboard, TCSANOW, &terminal_state.original_mode);
  terminal_state.keyboard_raw = 0;
}

void resume_terminal() {
  if (terminal_state.foreground_at_lend) give_foreground(getpgrp());
  terminal_state.lent = 0;
  if (terminal_state.keyboard_taken &&
      tcsetattr(terminal_state.keyboard, TCSANOW, &terminal_state.raw_mode) == 0)
    terminal_state.keyboard_raw = 1;
  std::string out;
  if (terminal_state.screen_held)
    out += enter_screen + (terminal_state.inside_outer ? alternate_screen_bytes : 0);
  if (terminal_state.keyboard_raw) out += key_modes;
  terminal_state.key_modes_on = terminal_state.keyboard_raw;
  write_all(modes_fd(), out);
  // The caller draws everything anyway.
  take_resize_notice();
}

void terminal_for_child() {
  // A job of its own, in the terminal's foreground while it runs: when the
  // program takes the terminal back, whatever the child left running in
  // that group is in the background, and a read of the terminal there
  // stops it (or fails) instead of taking the program's keys. Both sides
  // set this up, so that neither waits on the other.
  if (terminal_state.foreground_at_lend && ::setpgid(0, 0) == 0) give_foreground(getpid());
  if (terminal_state.keyboard != STDIN_FILENO) ::dup2(terminal_state.keyboard, STDIN_FILENO);
  if (terminal_state.screen != STDOUT_FILENO) ::dup2(terminal_state.screen, STDOUT_FILENO);
  if (isatty(STDERR_FILENO) != 1 && isatty(terminal_state.screen) == 1)
    ::dup2(terminal_state.screen, STDERR_FILENO);
}

void note_terminal_child(pid_t child) {
  terminal_state.lent_to = child;
  if (child <= 0 || !terminal_state.foreground_at_lend) return;
  // Fails once the child has exec'd: it made its group itself by then.
  ::setpgid(child, child);
  give_foreground(child);
}

namespace {

// The child has ended, not yet reaped, so its process group cannot be
// another's yet: the program takes the terminal back, and what is left in
// that group gets a TTIN. One that was waiting in a read of the terminal
// meanwhile reads it again from the background and stops or fails; one
// that never reads it is not touched where no shell could continue it.
void take_back_from_child_job(pid_t child) {
  if (!terminal_state.foreground_at_lend) return;
  give_foreground(getpgrp());
  ::kill(-child, SIGTTIN);
}

}  // namespace

int wait_for_terminal_child(pid_t child) {
  for (;;) {
    sig_atomic_t seen = terminal_state.continuations;
    int status = 0;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WSTOPPED | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
      take_back_from_child_job(child);
    if (::waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (!WIFSTOPPED(status)) return status;
    pid_t holder = keyboard_controls() ? tcgetpgrp(terminal_state.keyboard) : 0;
    // Unless the same stop reached this program too (Ctrl+Z for a child in
    // its process group), the stop is handed on to whatever runs it.
    if (terminal_state.continuations == seen) {
      if (terminal_state.foreground_at_lend) give_foreground(getpgrp());
      raise(SIGTSTP);
    }
    if (holder > 0 && holder != getpgrp()) {
      give_foreground(holder);
      ::kill(-holder, SIGCONT);
    } else {
      ::kill(child, SIGCONT);
    }
  }
}

void restore_terminal(std::string_view farewell) {
  restore_now();
  if (farewell.empty()) return;
  urgent_write(farewell.data(), farewell.size());
}

bool write_all(int fd, std::string_view bytes, bool ends_on_stop) {
  sig_atomic_t seen = terminal_state.continuations;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // Stopped and continued meanwhile, the terminal was given back and taken
    // again: the rest would land on the shell's screen.
    if (ends_on_stop && terminal_state.continuations != seen)
      return n >= 0 && static_cast<size_t>(n) == bytes.size();
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Left non-blocking by someone else: wait until it takes more.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

void terminal_size(int &cols, int &rows) {
  winsize ws{};
  if (ioctl(terminal_state.screen, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  } else {
    cols = 80;
    rows = 25;
  }
}

int resize_notifier() { return terminal_state.resize_pipe[0]; }

bool take_resize_notice() {
  if (terminal_state.resize_pipe[0] < 0) return false;
  char buf[64];
  bool any = false;
  while (::read(terminal_state.resize_pipe[0], buf, sizeof buf) > 0) any = true;
  return any;
}

}  // namespace platform
