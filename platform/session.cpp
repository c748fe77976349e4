#include "session.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "localecharset.h"
#include "terminal.h"

namespace platform {

namespace {

bool started = false;

// How long a frame waits for the answer to the request that ended the one
// before: a terminal that never answers costs this once.
constexpr int statuswait = 2000;
// A round trip this short means frames reach the terminal before the next
// key: no pacing needed, only a request now and then to notice a change.
constexpr long long quickroundtrip = 10;
constexpr long long recheckafter = 1000;

// A program started with a standard descriptor closed would get its first
// file or pipe there, and take that for the keyboard or the screen.
bool openmissingstandardfds() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  return true;
}

[[maybe_unused]] const bool standardfdsopen = openmissingstandardfds();

// GNU screen drops 24-bit colour sequences, leaving no colour at all, while
// COLORTERM is still the outer terminal's. tmux passes them on; its TERM
// may be screen too.
bool insidegnuscreen() {
  const char *sty = std::getenv("STY");
  const char *term = std::getenv("TERM");
  if (sty && *sty) return true;
  return term && std::strncmp(term, "screen", 6) == 0 && !std::getenv("TMUX");
}

bool wantstruecolor() {
  const char *colorterm = std::getenv("COLORTERM");
  bool asked = colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
  return asked && !insidegnuscreen();
}

bool isblank(unsigned char ch) { return ch == ' ' || ch == 0 || ch == 255; }

bool isplain(const screen &s) {
  for (const cell &c : s.cells)
    if (c.attr != 0x07) return false;
  return true;
}

// A program that ends on a plain light-grey-on-black screen leaves its words
// there, as they stayed on a DOS screen: its text is carried over to the
// terminal's own screen. A program that ends on a coloured screen leaves
// nothing behind. They are plain text in the terminal's character set.
std::string lastwords(const screen &s) {
  const glyphtable &codes = plainglyphcodes(terminalcharset());
  if (!isplain(s)) return {};
  int lastrow = 0;
  for (int row = 1; row <= screenrows; ++row)
    for (int col = 1; col <= screencols; ++col)
      if (!isblank(s.at(col, row).ch)) lastrow = row;
  std::string text;
  for (int row = 1; row <= lastrow; ++row) {
    int lastcol = 0;
    for (int col = 1; col <= screencols; ++col)
      if (!isblank(s.at(col, row).ch)) lastcol = col;
    for (int col = 1; col <= lastcol; ++col) text += bytesof(codes[s.at(col, row).ch]);
    text += '\n';
  }
  return text;
}

constexpr char statusrequest[] = "\x1b[5n";

long long monotonicms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Only a terminal that both shows the frames and gives the keys answers
// where the program reads: asked anything else, the answer would be left
// for whoever reads that terminal next. Told once: it takes system calls.
bool terminalcananswer(session &s) {
  if (s.statuscapable < 0) {
    struct stat keyboard {}, screen {};
    bool same = keyboardisterminal() && screenisterminal() && fstat(keyboardfd(), &keyboard) == 0 &&
                fstat(screenfd(), &screen) == 0 && keyboard.st_rdev == screen.st_rdev;
    s.statuscapable = same ? 1 : 0;
  }
  return s.statuscapable == 1;
}

bool wantstatus(session &s) {
  if (s.statusasked) return false;
  bool quick = s.statusroundtrip >= 0 && s.statusroundtrip < quickroundtrip;
  if (quick && monotonicms() - s.statusansweredat < recheckafter) return false;
  return terminalcananswer(s);
}

void drawframe(bool askstatus) {
  session &s = thesession();
  if (s.scripted) return;
  if (!s.drawn || !holdsscreen()) {
    sendtoscreen({});
    return;
  }
  if (!s.shown.valid || s.columns == 0) terminalsize(s.columns, s.rows);
  if (s.columns < screencols || s.rows < screenrows) {
    if (!s.toosmall) sendtoscreen(rendertoosmall(s.columns, s.rows, s.shown));
    s.toosmall = true;
    return;
  }
  s.toosmall = false;
  s.options.columns = s.columns;
  std::string frame = renderframe(s.virtualscreen, s.shown, s.options);
  if (frame.empty()) return;
  // The request goes in the frame's own write.
  if (askstatus) frame += statusrequest;
  // Bytes that did not reach the terminal leave it showing something else.
  bool sent = sendtoscreen(frame);
  if (!sent) s.shown.valid = false;
  // A request cut off with the rest of the frame gets no answer.
  if (askstatus && sent) statusrequested();
  ++s.frames;
}

// The last screen is not drawn: the terminal's own screen comes back at
// once, cleared, with the words the program left on it.
void finish() {
  session &s = thesession();
  if (s.scripted) return;
  settlestatus();
  restoreterminal(s.drawn && holdsscreen() ? lastwords(s.virtualscreen) : std::string());
}

}  // namespace

// Never destroyed: the restore path at exit still reads it.
session &thesession() {
  static session &instance = *new session;
  return instance;
}

void startsession() {
  if (started) return;
  started = true;
  session &s = thesession();
  s.virtualscreen.onbell = ringbell;
  if (s.scripted) return;
  s.options.truecolor = wantstruecolor();
  s.options.characters = terminalcharset();
  if (screenisterminal()) std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::atexit(finish);
  // Keys typed while the program starts are not echoed either.
  takekeyboard();
}

void beginfullscreen() {
  startsession();
  session &s = thesession();
  if (s.drawn) return;
  s.drawn = true;
  if (s.scripted) return;
  takescreen();
  s.shown.valid = false;
}

void flushframe() {
  session &s = thesession();
  if (s.statusasked && statuswaitleft() > 0) return;
  drawframe(wantstatus(s));
}

namespace {

// What the stop handler may touch: lock-free atomics and a plain buffer.
std::atomic<long long> statusawaiteduntil{0};  // deadline of the request out, 0 when none
char stash[512];
volatile sig_atomic_t stashed = 0;             // bytes in stash
volatile sig_atomic_t answeredonstop = 0;

// The answer's position in stash, or -1.
int findanswer() {
  for (int i = 0; i + 4 <= stashed; ++i)
    if (stash[i] == '\x1b' && stash[i + 1] == '[' && (stash[i + 2] == '0' || stash[i + 2] == '3') && stash[i + 3] == 'n')
      return i;
  return -1;
}

}  // namespace

void settlestatusonstop() {
  int saved = errno;
  for (long long until = statusawaiteduntil.load(); until != 0;) {
    long long left = until - monotonicms();
    pollfd p{keyboardfd(), POLLIN, 0};
    if (left <= 0 || stashed >= static_cast<int>(sizeof stash) || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = ::read(keyboardfd(), stash + stashed, sizeof stash - static_cast<std::size_t>(stashed));
    if (n <= 0) break;
    stashed = stashed + static_cast<int>(n);
    int at = findanswer();
    if (at < 0) continue;
    std::memmove(stash + at, stash + at + 4, static_cast<std::size_t>(stashed - at - 4));
    stashed = stashed - 4;
    answeredonstop = 1;
    statusawaiteduntil.store(0);
    break;
  }
  errno = saved;
}

void takestashedkeys() {
  if (stashed == 0 && !answeredonstop) return;
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &stop, &previous);
  thesession().keybytes.append(stash, static_cast<std::size_t>(stashed));
  stashed = 0;
  bool answered = answeredonstop;
  answeredonstop = 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (answered) statusanswered();
}

void statusrequested() {
  session &s = thesession();
  s.statusasked = true;
  s.statusoverdue = false;
  s.statusaskedat = monotonicms();
  s.statusdeadline = s.statusaskedat + statuswait;
  statusawaiteduntil.store(s.statusdeadline);
}

void statusanswered() {
  session &s = thesession();
  if (!s.statusasked) return;  // an answer to no request of this session's
  s.statusansweredat = monotonicms();
  s.statusroundtrip = s.statusansweredat - s.statusaskedat;
  s.statusasked = false;
  s.statusoverdue = false;
  statusawaiteduntil.store(0);
}

int statuswaitleft() {
  session &s = thesession();
  if (!s.statusasked || s.statusoverdue) return -1;
  long long left = s.statusdeadline - monotonicms();
  if (left > 0) return static_cast<int>(left);
  s.statusoverdue = true;
  statusawaiteduntil.store(0);
  return 0;
}

void handoverframe() {
  session &s = thesession();
  if (s.scripted || !s.drawn || !holdsscreen()) return;
  settlestatus();
  if (!isplain(s.virtualscreen)) {
    drawframe(false);
    return;
  }
  // A plain light-grey-on-black screen is the ordinary terminal: the child
  // gets it in the terminal's own colours, so that its output, which uses
  // them too, doesn't stand out against it.
  std::string text = lastwords(s.virtualscreen);
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  out += "\x1b[" + std::to_string(s.virtualscreen.y) + ";" + std::to_string(s.virtualscreen.x) + "H";
  sendtoscreen(out);
  s.shown.valid = false;
}

// A binary file full of bell bytes rings once per key, not once per byte.
void ringbell() {
  session &s = thesession();
  if (s.bellrung) return;
  s.bellrung = true;
  ++s.bells;
  if (s.scripted) return;
  flushframe();
  writeall(screenfd(), "\a");
}

}  // namespace platform
