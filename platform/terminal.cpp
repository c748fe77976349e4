#include "terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace platform {

namespace {

// Plain globals only: the signal handlers read them.
termios originalmode{};
termios rawmode{};
volatile sig_atomic_t haveoriginal = 0;
volatile sig_atomic_t keyboardraw = 0;
volatile sig_atomic_t screenheld = 0;    // the program's full screen is shown
volatile sig_atomic_t screentaken = 0;   // ... or will be, with the next frame
volatile sig_atomic_t keypadon = 0;      // keypad transmit mode sent
volatile pid_t lentto = 0;  // the child holding the terminal, if any
bool handlersinstalled = false;
int resizepipe[2] = {-1, -1};

// Leaves the full screen: colours, autowrap and cursor as a shell expects.
// The screen is cleared in the terminal's own colours first, so that a
// terminal without an alternate screen keeps nothing of the program's.
constexpr char leavescreen[] = "\x1b[0m\x1b[H\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr char enterscreen[] = "\x1b[?1049h\x1b[?7l";
constexpr char lendscreen[] = "\x1b[0m\x1b[?7h\x1b[?25h";
// Keypad transmit mode: every terminal then sends its editing and cursor
// keys in the forms the decoder reads (st's Delete and Insert included).
constexpr char keypadkeys[] = "\x1b[?1h\x1b=";
constexpr char normalkeys[] = "\x1b[?1l\x1b>";
constexpr size_t longestleave = sizeof leavescreen + sizeof normalkeys;

void rawwrite(int fd, const char *bytes, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

// Where the terminal's modes are sent: the screen, or the keyboard's
// terminal when the screen is a file or a pipe.
int modesfd() { return screenheld || isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO; }

void append(char *out, size_t &used, const char *text, size_t count) {
  std::memcpy(out + used, text, count);
  used += count;
}

// Only async-signal-safe calls: this runs inside signal handlers too.
// `farewell` follows the leaving bytes in the same write.
void restorenow(const char *farewell = nullptr, size_t farewellsize = 0) {
  char out[longestleave];
  size_t used = 0;
  int fd = modesfd();
  if (screenheld) append(out, used, leavescreen, sizeof leavescreen - 1);
  if (keypadon) append(out, used, normalkeys, sizeof normalkeys - 1);
  screenheld = 0;
  screentaken = 0;
  keypadon = 0;
  if (farewellsize > 0 && fd == STDOUT_FILENO) {
    std::string whole(out, used);  // not from a signal handler: it has no farewell
    whole.append(farewell, farewellsize);
    rawwrite(fd, whole.data(), whole.size());
  } else {
    rawwrite(fd, out, used);
    if (farewellsize > 0) rawwrite(STDOUT_FILENO, farewell, farewellsize);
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
  bool hadscreen = screenheld, hadtaken = screentaken, hadkeypad = keypadon, hadkeyboard = keyboardraw;
  restorenow();
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  installhandler(SIGTSTP, onstop, SA_RESTART);
  if (hadkeyboard) {
    tcsetattr(STDIN_FILENO, TCSANOW, &rawmode);
    keyboardraw = 1;
  }
  screentaken = hadtaken;
  if (hadscreen) {
    rawwrite(STDOUT_FILENO, enterscreen, sizeof enterscreen - 1);
    screenheld = 1;
  }
  if (hadkeypad) {
    rawwrite(modesfd(), keypadkeys, sizeof keypadkeys - 1);
    keypadon = 1;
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
  if (screentaken || !screenisterminal()) return;
  installhandlers();
  screentaken = 1;
  takekeyboard();
}

bool holdsscreen() { return screentaken; }

void sendtoscreen(std::string_view bytes) {
  std::string out;
  if (screentaken && !screenheld) {
    out += enterscreen;
    screenheld = 1;
  }
  if (keyboardraw && !keypadon) {
    out += keypadkeys;
    keypadon = 1;
  }
  if (screenheld) {
    out += bytes;
    rawwrite(STDOUT_FILENO, out.data(), out.size());
  } else {
    rawwrite(modesfd(), out.data(), out.size());
  }
}

void lendterminal() {
  std::string out;
  if (screenheld) out += lendscreen;
  if (keypadon) out += normalkeys;
  keypadon = 0;
  rawwrite(modesfd(), out.data(), out.size());
  if (keyboardraw && haveoriginal) tcsetattr(STDIN_FILENO, TCSANOW, &originalmode);
}

void resumeterminal() {
  if (keyboardraw) tcsetattr(STDIN_FILENO, TCSANOW, &rawmode);
  std::string out;
  if (screenheld) out += enterscreen;
  if (keyboardraw) out += keypadkeys;
  keypadon = keyboardraw;
  rawwrite(modesfd(), out.data(), out.size());
}

void restoreterminal(std::string_view farewell) { restorenow(farewell.data(), farewell.size()); }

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
