// The terminal layer's status requests and their answers: which frames ask,
// which wait, and reading the answers owed before the terminal is handed
// over, from a signal handler too.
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
#include "pacing.h"
#include "session.h"
#include "terminal.h"

namespace platform {

namespace {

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

// What the stop and ending signals' handlers may touch: lock-free atomics
// and a plain buffer. The answers owed, when the oldest is overdue (the
// terminal is silent if it does not come) and when the newest is.
std::atomic<int> owedanswers{0};
std::atomic<long long> firstdueby{0}, lastdueby{0};
char stash[512];
volatile sig_atomic_t stashed = 0;  // bytes in stash
volatile sig_atomic_t answeredonstop = 0;

void publish(const linkpace &p) {
  firstdueby.store(paceoverdueat(p));
  lastdueby.store(pacelastdueby(p));
  owedanswers.store(paceowed(p));
}

// Takes the answers out of stash; returns how many there were.
int takeanswers() {
  int found = 0;
  for (int i = 0; i < stashed;) {
    int length = 0;
    for (std::string_view answer : statusanswers)
      if (i + static_cast<int>(answer.size()) <= stashed && std::memcmp(stash + i, answer.data(), answer.size()) == 0)
        length = static_cast<int>(answer.size());
    if (length == 0) {
      ++i;
      continue;
    }
    std::memmove(stash + i, stash + i + length, static_cast<std::size_t>(stashed - i - length));
    stashed = stashed - length;
    ++found;
  }
  return found;
}

// The stop and ending signals' handlers call this before the terminal is
// given back: async-signal-safe. Until one answer comes, the wait ends when
// the oldest is overdue; after that, when the newest is.
void settlestatusonstop() {
  int saved = errno;
  bool answering = false;
  while (owedanswers.load() > 0 && stashed < static_cast<int>(sizeof stash)) {
    long long left = (answering ? lastdueby.load() : firstdueby.load()) - monotonicms();
    pollfd p{keyboardfd(), POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = ::read(keyboardfd(), stash + stashed, sizeof stash - static_cast<std::size_t>(stashed));
    if (n <= 0) break;
    stashed = stashed + static_cast<int>(n);
    int found = takeanswers();
    if (found == 0) continue;
    answering = true;
    answeredonstop = answeredonstop + found;
    owedanswers.fetch_sub(found);
  }
  errno = saved;
}

}  // namespace

bool wantstatus() {
  session &s = thesession();
  return pacewantsrequest(s.pace, monotonicms()) && terminalcananswer(s);
}

bool firststatus() { return thesession().pace.requests == 0; }

void notesent(std::string_view bytes) {
  linkpace &p = thesession().pace;
  long long now = monotonicms();
  constexpr std::string_view request = statusrequest;
  for (std::size_t at; (at = bytes.find(request)) != std::string_view::npos;) {
    pacewritten(p, static_cast<long long>(at + request.size()), now);
    pacerequested(p, now);
    bytes.remove_prefix(at + request.size());
  }
  pacewritten(p, static_cast<long long>(bytes.size()), now);
  publish(p);
  beforesignalleave(settlestatusonstop);
}

void statusanswered() {
  linkpace &p = thesession().pace;
  paceanswered(p, monotonicms());
  publish(p);
}

void takestashedkeys() {
  if (stashed == 0 && !answeredonstop) return;
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &stop, &previous);
  thesession().keybytes.append(stash, static_cast<std::size_t>(stashed));
  stashed = 0;
  int answered = answeredonstop;
  answeredonstop = 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  for (int i = 0; i < answered; ++i) statusanswered();
}

bool framewaits() {
  linkpace &p = thesession().pace;
  pacecheck(p, monotonicms());
  publish(p);
  return paceholds(p);
}

long long frameroom() { return paceroom(thesession().pace); }

int framewaitleft() {
  if (!framewaits()) return -1;
  long long left = paceoverdueat(thesession().pace) - monotonicms() + 1;
  return left > 0 ? static_cast<int>(left) : 0;
}

void settlestatus() {
  session &s = thesession();
  takestashedkeys();
  for (;;) {
    long long now = monotonicms();
    pacecheck(s.pace, now);
    publish(s.pace);
    long long due = paceoverdueat(s.pace);
    if (due < 0) return;
    int left = static_cast<int>(due - now + 1);
    switch (waitforbytes(s.keybytes, left > 0 ? left : 0)) {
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
