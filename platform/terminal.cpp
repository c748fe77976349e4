#include "terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform {

namespace {

// Plain globals only: the signal handlers read them.
termios originalmode{};
termios rawmode{};
volatile sig_atomic_t haveoriginal = 0;
volatile sig_atomic_t keyboardraw = 0;
volatile sig_atomic_t screenheld = 0;
volatile pid_t lentto = 0;  // the child holding the terminal, if any
bool handlersinstalled = false;
int resizepipe[2] = {-1, -1};

// Leaves the full screen: colours, autowrap and cursor as a shell expects.
constexpr char leavescreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr char enterscreen[] = "\x1b[?1049h\x1b[?7l";
constexpr char lendscreen[] = "\x1b[0m\x1b[?7h\x1b[?25h";

void rawwrite(int fd, const char *bytes, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

// Only async-signal-safe calls: this runs inside signal handlers too.
void restorenow() {
  if (screenheld) {
    rawwrite(STDOUT_FILENO, leavescreen, sizeof leavescreen - 1);
    screenheld = 0;
  }
  if (keyboardraw && haveoriginal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &originalmode);
    keyboardraw = 0;
  }
}

void onfatalsignal(int sig) {
  int saved = errno;
  // A child that holds the terminal goes down with us, as on a hangup.
  if (lentto > 0) ::kill(lentto, SIGHUP);
  restorenow();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  errno = saved;
}

void noticeresize() {
  if (resizepipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = ::write(resizepipe[1], &b, 1);
    (void)ignored;
  }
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

void onstop(int);

void installhandlers() {
  if (handlersinstalled) return;
  handlersinstalled = true;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) installhandler(sig, onfatalsignal, 0);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    installhandler(sig, onfatalsignal, SA_RESETHAND | SA_NODEFER);
  installhandler(SIGTSTP, onstop, SA_RESTART);
  if (::pipe(resizepipe) == 0) {
    for (int fd : resizepipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  installhandler(SIGWINCH, onresize, SA_RESTART);
}

// Stopped from outside: give the terminal back while stopped, take it again
// on continuing and have the screen redrawn.
void onstop(int) {
  int saved = errno;
  bool hadscreen = screenheld, hadkeyboard = keyboardraw;
  restorenow();
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  installhandler(SIGTSTP, onstop, SA_RESTART);
  if (hadkeyboard) {
    tcsetattr(STDIN_FILENO, TCSANOW, &rawmode);
    keyboardraw = 1;
  }
  if (hadscreen) {
    rawwrite(STDOUT_FILENO, enterscreen, sizeof enterscreen - 1);
    screenheld = 1;
  }
  noticeresize();
  errno = saved;
}

}  // namespace

bool keyboardisterminal() { return isatty(STDIN_FILENO) == 1; }
bool screenisterminal() { return isatty(STDOUT_FILENO) == 1; }

void takekeyboard() {
  if (keyboardraw || !keyboardisterminal()) return;
  installhandlers();
  if (!haveoriginal) {
    if (tcgetattr(STDIN_FILENO, &originalmode) != 0) return;
    haveoriginal = 1;
  }
  rawmode = originalmode;
  rawmode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  rawmode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  rawmode.c_cc[VMIN] = 1;
  rawmode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &rawmode) == 0) keyboardraw = 1;
}

void takescreen() {
  if (screenheld || !screenisterminal()) return;
  installhandlers();
  rawwrite(STDOUT_FILENO, enterscreen, sizeof enterscreen - 1);
  screenheld = 1;
  takekeyboard();
}

bool holdsscreen() { return screenheld; }

void lendterminal() {
  if (screenheld) rawwrite(STDOUT_FILENO, lendscreen, sizeof lendscreen - 1);
  if (keyboardraw && haveoriginal) tcsetattr(STDIN_FILENO, TCSANOW, &originalmode);
}

void resumeterminal() {
  if (keyboardraw) tcsetattr(STDIN_FILENO, TCSANOW, &rawmode);
  if (screenheld) rawwrite(STDOUT_FILENO, enterscreen, sizeof enterscreen - 1);
}

void restoreterminal() { restorenow(); }

void noteterminalchild(pid_t child) { lentto = child; }

void writeall(int fd, std::string_view bytes) { rawwrite(fd, bytes.data(), bytes.size()); }

void terminalsize(int &cols, int &rows) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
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
