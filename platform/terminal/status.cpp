// The terminal layer's status requests and their answers: when a frame asks,
// how long the next one waits, and reading the answer before the terminal
// is handed over, from a signal handler too.
#include "status.h"

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "clock.h"
#include "keydecoder.h"
#include "keyreader.h"
#include "session.h"
#include "terminal.h"

namespace platform {

namespace {

// How long a frame waits for the answer to the request that ended the one
// before: a terminal that never answers costs this once.
constexpr int statuswait = 2000;
// A round trip this short means frames reach the terminal before the next
// key: no pacing needed, only a request now and then to notice a change.
constexpr long long quickroundtrip = 10;
constexpr long long recheckafter = 1000;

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

// What the stop handler may touch: lock-free atomics and a plain buffer.
std::atomic<long long> statusawaiteduntil{0};  // deadline of the request out, 0 when none
char stash[512];
volatile sig_atomic_t stashed = 0;             // bytes in stash
volatile sig_atomic_t answeredonstop = 0;

// The answer's position in stash, or -1; `length` receives its length.
int findanswer(int &length) {
  for (int i = 0; i < stashed; ++i)
    for (std::string_view answer : statusanswers) {
      length = static_cast<int>(answer.size());
      if (i + length <= stashed && std::memcmp(stash + i, answer.data(), answer.size()) == 0) return i;
    }
  return -1;
}

// The stop and ending signals' handlers call this before the terminal is
// given back: async-signal-safe.
void settlestatusonstop() {
  int saved = errno;
  for (long long until = statusawaiteduntil.load(); until != 0;) {
    long long left = until - monotonicms();
    pollfd p{keyboardfd(), POLLIN, 0};
    if (left <= 0 || stashed >= static_cast<int>(sizeof stash) || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = ::read(keyboardfd(), stash + stashed, sizeof stash - static_cast<std::size_t>(stashed));
    if (n <= 0) break;
    stashed = stashed + static_cast<int>(n);
    int length = 0;
    int at = findanswer(length);
    if (at < 0) continue;
    std::memmove(stash + at, stash + at + length, static_cast<std::size_t>(stashed - at - length));
    stashed = stashed - length;
    answeredonstop = 1;
    statusawaiteduntil.store(0);
    break;
  }
  errno = saved;
}

}  // namespace

bool wantstatus() {
  session &s = thesession();
  if (s.statusasked) return false;
  bool quick = s.statusroundtrip >= 0 && s.statusroundtrip < quickroundtrip;
  if (quick && monotonicms() - s.statusansweredat < recheckafter) return false;
  return terminalcananswer(s);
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
  beforesignalleave(settlestatusonstop);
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

void settlestatus() {
  session &s = thesession();
  takestashedkeys();
  for (int left; (left = statuswaitleft()) > 0;) {
    switch (waitforbytes(s.keybytes, left)) {
      case waitresult::bytes:
        decodepending(s, false);
        break;
      case waitresult::resized:
        noteresize(s);
        break;
      case waitresult::timeout:
      case waitresult::interrupted:
        break;
      case waitresult::ended:
        return;
    }
  }
}

}  // namespace platform
