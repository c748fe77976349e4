// The terminal layer: its one owner of the real terminal.
#include "terminal.h"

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

#include "capabilities.h"
#include "clock.h"
#include "localecharset.h"

namespace platform {

namespace {

// Plain globals only: the signal handlers read them, and nothing here may
// have a destructor that could run before the last way out.
int keyboard = STDIN_FILENO;
int screen = STDOUT_FILENO;
// A second, non-blocking way to the screen's terminal, for the restore path,
// which must not wait on a terminal that has stopped reading.
int urgentscreen = -1;
termios originalmode{};
termios rawmode{};
volatile sig_atomic_t haveoriginal = 0;
volatile sig_atomic_t keyboardtaken = 0;  // the program wants raw keys
volatile sig_atomic_t keyboardraw = 0;    // and the terminal has them now
volatile sig_atomic_t screentaken = 0;    // the program has the full screen
volatile sig_atomic_t screenheld = 0;     // and the terminal shows it now
volatile sig_atomic_t keymodeson = 0;     // the key modes sent
// Frames may switch the terminal to line drawing: a frame cut short leaves
// it so, and the way out sets ASCII again.
volatile sig_atomic_t setslinedrawing = 0;
volatile sig_atomic_t lent = 0;           // a child has the terminal
volatile sig_atomic_t foregroundatlend = 0;
volatile sig_atomic_t continuations = 0;  // times the program was continued
volatile pid_t lentto = 0;                // the child holding the terminal
volatile pid_t stoppedholder = 0;         // the group in the foreground at a stop
bool handlersinstalled = false;
void (*volatile beforeleaving)() = nullptr;  // called by the handlers, unless lent
int resizepipe[2] = {-1, -1};

// Leaves the full screen: colours, autowrap and cursor as a shell expects.
// The screen is cleared in the terminal's own colours first, so that a
// terminal without an alternate screen keeps nothing of the program's.
// While the full screen is up, the mouse wheel sends Up and Down there
// (alternate scroll), with no mouse reporting: selecting text still works.
constexpr char leavescreen[] = "\x1b[0m\x1b[H\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1007l\x1b[?1049l";
constexpr char enterscreen[] = "\x1b[?1049h\x1b[?7l\x1b[?1007h";
constexpr char lendscreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1007l";
// Inside the full screen of an outer program on the same terminal (view
// run from F3 of view): that one keeps its alternate screen, and this one
// draws on it and leaves it there, for the outer one to draw again. Its
// sign-off then stays where the user is, not on the terminal's own screen.
volatile sig_atomic_t insideouter = 0;
constexpr size_t alternatescreenbytes = 8;  // ESC [ ? 1049 h or l, at the ends
// A terminal whose alternate screen does not keep the cursor of its own
// (dvtm) gets it saved before entering and restored after leaving: the
// sign-off then lands below the user's last output, not over it.
constexpr char savecursor[] = "\x1b" "7";
constexpr char restorecursor[] = "\x1b" "8";
volatile sig_atomic_t cursoraround = 0;  // the terminal needs that
volatile sig_atomic_t cursorsaved = 0;   // and the cursor is saved now
// While keys are read: cursor keys in application mode, the one form every
// terminal sends alike, and pastes bracketed, so that a paste is never
// taken for keys. The keypad stays numeric (no ESC =): in keypad mode PuTTY
// sends its Num Lock and / * - as F1-F4 and its digits as cursor keys, and
// the Linux console its digits as cursor keys even with Num Lock on.
constexpr char keymodes[] = "\x1b[?1h\x1b[?2004h";
constexpr char plainkeys[] = "\x1b[?1l\x1b[?2004l";
constexpr size_t longestleave = sizeof leavescreen + sizeof restorecursor + sizeof plainkeys + sizeof linedrawingoff;

// How long the restore path goes on offering its bytes to a terminal that
// takes none of them.
constexpr long urgentmilliseconds = 1000;

// Only async-signal-safe calls from here to the handlers: this runs inside
// signal handlers too. A write that cannot go out in time is dropped.
// Where the terminal's modes are sent: the screen, or the keyboard's
// terminal when the screen is a file or a pipe.
int modesfd() { return screenheld || isatty(screen) ? screen : keyboard; }

void urgentwrite(const char *bytes, size_t count) {
  int fd = urgentscreen >= 0 ? urgentscreen : modesfd();
  long long deadline = monotonicms() + urgentmilliseconds;
  while (count > 0) {
    long long left = deadline - monotonicms();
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
    deadline = monotonicms() + urgentmilliseconds;
  }
}

void append(char *out, size_t &used, const char *text, size_t count) {
  std::memcpy(out + used, text, count);
  used += count;
}

template <size_t n>
void urgentwrite(const char (&sequence)[n]) {
  urgentwrite(sequence, n - 1);
}

// Changing the terminal from the background raises SIGTTOU, which would stop
// the program on its way out: the restore path changes it all the same.
struct ttoublocked {
  sigset_t previous;
  ttoublocked() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  }
  ~ttoublocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

bool keyboardcontrols() { return tcgetpgrp(keyboard) >= 0; }

// Makes `group` the terminal's foreground group.
void giveforeground(pid_t group) {
  ttoublocked blocked;
  if (group > 0 && tcgetpgrp(keyboard) != group) tcsetpgrp(keyboard, group);
}

void noticeresize() {
  if (resizepipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = ::write(resizepipe[1], &b, 1);
    (void)ignored;
  }
}

// The terminal as the program found it, for now: what the program has
// taken stays recorded, and its next frame shows the full screen again.
void releaseterminal() {
  ttoublocked blocked;
  char out[longestleave];
  size_t used = 0;
  if (screenheld) append(out, used, leavescreen, sizeof leavescreen - 1 - (insideouter ? alternatescreenbytes : 0));
  if (screenheld && setslinedrawing) append(out, used, linedrawingoff, sizeof linedrawingoff - 1);
  if (screenheld && cursorsaved) append(out, used, restorecursor, sizeof restorecursor - 1);
  if (keymodeson) append(out, used, plainkeys, sizeof plainkeys - 1);
  urgentwrite(out, used);
  screenheld = 0;
  cursorsaved = 0;
  keymodeson = 0;
  if (haveoriginal && (keyboardraw || lent)) tcsetattr(keyboard, TCSANOW, &originalmode);
  keyboardraw = 0;
}

// The program's keys put on the terminal again, whatever happened to it
// meanwhile; the screen and the key modes go with the next frame, which draws
// everything. A child that has the terminal keeps it as it is.
void applymodes() {
  if (lent) return;
  if (keyboardtaken && tcsetattr(keyboard, TCSANOW, &rawmode) == 0) keyboardraw = 1;
  screenheld = 0;
  keymodeson = 0;
  noticeresize();
}

void restorenow() {
  // A child that dies without handing the terminal back leaves its group
  // in the foreground.
  if (lent && foregroundatlend) giveforeground(getpgrp());
  releaseterminal();
  keyboardtaken = 0;
  screentaken = 0;
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void onfatalsignal(int sig) {
  // A child that holds the terminal goes down with us, as on a hangup: its
  // whole job, as a hangup of the terminal would reach it.
  if (lentto > 0 && (!foregroundatlend || ::kill(-lentto, SIGHUP) != 0)) ::kill(lentto, SIGHUP);
  restorenow();
  signal(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
}

// Ended by a signal, not by a fault: the answer to a status request still
// awaited is read first, so that it is not left for the shell.
void onendingsignal(int sig) {
  if (!lent && beforeleaving) beforeleaving();
  onfatalsignal(sig);
}

// Stopped by TSTP: the terminal goes back as it was while the program is
// stopped. The stop itself is TSTP's own, so that a program nobody could
// continue (an orphaned process group) is not stopped at all. It goes to
// the program's whole process group, its job: a shell takes the terminal
// back only once every process of the job has stopped, and the writer of
// `tail -f log | view` would otherwise keep the job running behind a blank
// screen.
void onstop(int) {
  int saved = errno;
  sig_atomic_t before = continuations;
  stoppedholder = lent && keyboardcontrols() ? tcgetpgrp(keyboard) : 0;
  // A child's job of its own stops with the program: left running in the
  // background, a shell there reads the terminal, fails and ends.
  bool childjob = stoppedholder > 0 && stoppedholder != getpgrp();
  if (childjob) ::kill(-stoppedholder, SIGSTOP);
  if (!lent && beforeleaving) beforeleaving();  // e.g. a status answer is not left to the shell
  releaseterminal();
  struct sigaction stop {}, previous {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &previous);
  unblock(SIGTSTP);
  ::kill(0, SIGTSTP);
  sigaction(SIGTSTP, &previous, nullptr);
  if (continuations == before) {
    // Not stopped after all (nothing could continue it): the child goes on.
    if (childjob) ::kill(-stoppedholder, SIGCONT);
    stoppedholder = 0;
    applymodes();
  }
  errno = saved;
}

// Continued, after TSTP or after a STOP that no handler saw: the terminal
// may have been changed in any way meanwhile, so the modes are set again and
// the whole screen drawn again.
void oncontinue(int) {
  int saved = errno;
  continuations = continuations + 1;
  if (stoppedholder > 0 && stoppedholder != getpgrp()) {
    // The child's own job had the terminal when the program stopped.
    giveforeground(stoppedholder);
    ::kill(-stoppedholder, SIGCONT);
  }
  stoppedholder = 0;
  applymodes();
  errno = saved;
}

void onresize(int) {
  int saved = errno;
  noticeresize();
  errno = saved;
}

void installhandler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// Opens the terminal behind `fd` once more, as a file of the program's own
// that no other process shares, so that it can be made non-blocking.
int reopennonblocking(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// A signal ignored when the program started (nohup, a shell's trap '')
// stays ignored.
void installfatalhandler(int sig, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  installhandler(sig, handler, flags);
}

// Every signal whose default ends the program.
constexpr int endingsignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// Faults: a fault inside the handler ends the program at once.
constexpr int faultsignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

void installhandlers() {
  if (handlersinstalled) return;
  handlersinstalled = true;
  urgentscreen = reopennonblocking(isatty(screen) ? screen : keyboard);
  for (int sig : endingsignals) installfatalhandler(sig, onendingsignal, 0);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) installfatalhandler(sig, onendingsignal, 0);
  for (int sig : faultsignals) installfatalhandler(sig, onfatalsignal, SA_RESETHAND | SA_NODEFER);
  installhandler(SIGTSTP, onstop, SA_RESTART);
  installhandler(SIGCONT, oncontinue, SA_RESTART);
  if (::pipe(resizepipe) == 0) {
    for (int fd : resizepipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  installhandler(SIGWINCH, onresize, SA_RESTART);
}

}  // namespace

void beforesignalleave(void (*settle)()) { beforeleaving = settle; }

int keyboardfd() { return keyboard; }
int screenfd() { return screen; }
bool keyboardisterminal() { return isatty(keyboard) == 1; }
bool keyreadsneverwait() { return keyboardraw; }
bool screenisterminal() { return isatty(screen) == 1; }

bool usecontrollingterminal() {
  bool keys = isatty(STDIN_FILENO) == 1, shown = isatty(STDOUT_FILENO) == 1;
  if (keys && shown) return true;
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  if (!keys) keyboard = tty;
  if (!shown) screen = tty;
  return true;
}

namespace {

bool cannotstop(int sig) {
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
void waitforforeground() {
  while (keyboardcontrols() && tcgetpgrp(keyboard) != getpgrp()) {
    sig_atomic_t before = continuations;
    if (!cannotstop(SIGTTIN) && !cannotstop(SIGTTOU)) ::kill(0, SIGTTIN);
    if (continuations != before) continue;
    std::fprintf(stderr, "%s: not in the terminal's foreground, and nothing can stop it until it is: "
                 "run it in the foreground\n", shownprogramname());
    std::exit(1);
  }
}

}  // namespace

void takekeyboard() {
  if (keyboardtaken || !keyboardisterminal()) return;
  installhandlers();
  waitforforeground();
  if (!haveoriginal) {
    if (tcgetattr(keyboard, &originalmode) != 0) return;
    haveoriginal = 1;
  }
  rawmode = originalmode;
  rawmode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  rawmode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  // A read returns at once with what has arrived, even nothing: the key
  // reader polls before it reads, and a read that finds nothing then (a
  // signal's handler took the bytes) must not wait for the next key.
  rawmode.c_cc[VMIN] = 0;
  rawmode.c_cc[VTIME] = 0;
  if (tcsetattr(keyboard, TCSANOW, &rawmode) == 0) {
    keyboardraw = 1;
    keyboardtaken = 1;
  }
}

namespace {

// The screen's terminal, as a program run with the terminal lent finds it.
std::string screenmark() {
  struct stat st {};
  if (::fstat(screen, &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  return std::to_string(st.st_rdev);
}

}  // namespace

std::string heldscreenmark() { return screenheld ? screenmark() : std::string(); }

int suspendcharacter() {
  if (!keyboardtaken || !haveoriginal) return -1;
  cc_t c = originalmode.c_cc[VSUSP];
  return c == _POSIX_VDISABLE ? -1 : c;
}

// As a TSTP from outside: its handler gives the terminal back and stops.
void suspendprogram() { raise(SIGTSTP); }

void takescreen() {
  if (screentaken || !screenisterminal()) return;
  const char *outer = std::getenv(heldscreenvariable);
  insideouter = outer != nullptr && *outer != '\0' && screenmark() == outer;
  cursoraround = !insideouter && thecapabilities().altscreenlosescursor;
  installhandlers();
  screentaken = 1;
  setslinedrawing = terminalcharset() != charset::utf8;
  takekeyboard();
}

bool holdsscreen() { return screentaken; }

bool sendtoscreen(std::string_view bytes) {
  // Most frames have no mode due with them: they go as they are, uncopied.
  if (screenheld && !(keyboardraw && !keymodeson)) return writeall(screen, bytes, true);
  std::string out;
  if (screentaken && !screenheld) {
    // Saved once until restored: a screen entered again after a STOP that
    // no handler saw is still the alternate one.
    if (cursoraround && !cursorsaved) out += savecursor;
    out += enterscreen + (insideouter ? alternatescreenbytes : 0);
    cursorsaved = cursoraround;
    screenheld = 1;
  }
  if (keyboardraw && !keymodeson) {
    out += keymodes;
    keymodeson = 1;
  }
  if (screenheld) {
    out += bytes;
    return writeall(screen, out, true);
  }
  return writeall(modesfd(), out, true);
}

void lendterminal() {
  foregroundatlend = keyboardcontrols() && tcgetpgrp(keyboard) == getpgrp();
  lent = 1;
  std::string out;
  if (screenheld) out += lendscreen;
  if (screenheld && setslinedrawing) out += linedrawingoff;
  if (keymodeson) out += plainkeys;
  keymodeson = 0;
  writeall(modesfd(), out);
  if (keyboardraw && haveoriginal) tcsetattr(keyboard, TCSANOW, &originalmode);
  keyboardraw = 0;
}

void resumeterminal() {
  if (foregroundatlend) giveforeground(getpgrp());
  lent = 0;
  if (keyboardtaken && tcsetattr(keyboard, TCSANOW, &rawmode) == 0) keyboardraw = 1;
  std::string out;
  if (screenheld) out += enterscreen + (insideouter ? alternatescreenbytes : 0);
  if (keyboardraw) out += keymodes;
  keymodeson = keyboardraw;
  writeall(modesfd(), out);
  // The caller draws everything anyway.
  takeresizenotice();
}

void terminalforchild() {
  // A job of its own, in the terminal's foreground while it runs: when the
  // program takes the terminal back, whatever the child left running in
  // that group is in the background, and a read of the terminal there
  // stops it (or fails) instead of taking the program's keys. Both sides
  // set this up, so that neither waits on the other.
  if (foregroundatlend && ::setpgid(0, 0) == 0) giveforeground(getpid());
  if (keyboard != STDIN_FILENO) ::dup2(keyboard, STDIN_FILENO);
  if (screen != STDOUT_FILENO) ::dup2(screen, STDOUT_FILENO);
  if (isatty(STDERR_FILENO) != 1 && isatty(screen) == 1) ::dup2(screen, STDERR_FILENO);
}

void noteterminalchild(pid_t child) {
  lentto = child;
  if (child <= 0 || !foregroundatlend) return;
  // Fails once the child has exec'd: it made its group itself by then.
  ::setpgid(child, child);
  giveforeground(child);
}

namespace {

// The child has ended, not yet reaped, so its process group cannot be
// another's yet: the program takes the terminal back, and what is left in
// that group gets a TTIN. One that was waiting in a read of the terminal
// meanwhile reads it again from the background and stops or fails; one
// that never reads it is not touched where no shell could continue it.
void takebackfromchildjob(pid_t child) {
  if (!foregroundatlend) return;
  giveforeground(getpgrp());
  ::kill(-child, SIGTTIN);
}

}  // namespace

int waitforterminalchild(pid_t child) {
  for (;;) {
    sig_atomic_t seen = continuations;
    int status = 0;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WSTOPPED | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
      takebackfromchildjob(child);
    if (::waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (!WIFSTOPPED(status)) return status;
    pid_t holder = keyboardcontrols() ? tcgetpgrp(keyboard) : 0;
    // Unless the same stop reached this program too (Ctrl+Z for a child in
    // its process group), the stop is handed on to whatever runs it.
    if (continuations == seen) {
      if (foregroundatlend) giveforeground(getpgrp());
      raise(SIGTSTP);
    }
    if (holder > 0 && holder != getpgrp()) {
      giveforeground(holder);
      ::kill(-holder, SIGCONT);
    } else {
      ::kill(child, SIGCONT);
    }
  }
}

void restoreterminal(std::string_view farewell) {
  restorenow();
  if (farewell.empty()) return;
  urgentwrite(farewell.data(), farewell.size());
}

bool writeall(int fd, std::string_view bytes, bool endsonstop) {
  sig_atomic_t seen = continuations;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // Stopped and continued meanwhile, the terminal was given back and taken
    // again: the rest would land on the shell's screen.
    if (endsonstop && continuations != seen) return n >= 0 && static_cast<size_t>(n) == bytes.size();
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

void terminalsize(int &cols, int &rows) {
  winsize ws{};
  if (ioctl(screen, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  } else {
    cols = 80;
    rows = 25;
  }
}

int resizenotifier() { return resizepipe[0]; }

bool takeresizenotice() {
  if (resizepipe[0] < 0) return false;
  char buf[64];
  bool any = false;
  while (::read(resizepipe[0], buf, sizeof buf) > 0) any = true;
  return any;
}

}  // namespace platform
