// The terminal layer's status requests and their answers: which frames ask,
// which wait, and reading the answers owed before the terminal is handed
// over, from a signal handler too.
#include "terminal/status.h"

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/keydecoder.h"
#include "core/pacing.h"
#include "terminal/clock.h"
#include "terminal/keyreader.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "terminal/terminal_state.h"

namespace platform {

namespace {

// Only a terminal that both shows the frames and gives the keys answers
// where the program reads: asked anything else, the answer would be left
// for whoever reads that terminal next. Told once: it takes system calls.
bool terminal_can_answer(Session &s) {
  if (s.status_capable < 0) {
    struct stat keyboard {
    }, screen{};
    bool same = keyboard_is_terminal() && screen_is_terminal() &&
                fstat(keyboard_fd(), &keyboard) == 0 && fstat(screen_fd(), &screen) == 0 &&
                keyboard.st_rdev == screen.st_rdev;
    s.status_capable = same ? 1 : 0;
  }
  return s.status_capable == 1;
}

void publish(const LinkPace &p) {
  terminal_state.leave_by.store(pace_leave_by(p));
  terminal_state.last_due_by.store(pace_last_due_by(p));
  terminal_state.owed_answers.store(pace_owed(p));
}

// Takes the answers out of stash; returns how many there were.
int take_answers() {
  int found = 0;
  for (int i = 0; i < terminal_state.stashed;) {
    int length = 0;
    for (std::string_view answer : status_answers)
      if (i + static_cast<int>(answer.size()) <= terminal_state.stashed &&
          std::memcmp(terminal_state.stash + i, answer.data(), answer.size()) == 0)
        length = static_cast<int>(answer.size());
    if (length == 0) {
      ++i;
      continue;
    }
    std::memmove(terminal_state.stash + i, terminal_state.stash + i + length,
                 static_cast<std::size_t>(terminal_state.stashed - i - length));
    terminal_state.stashed = terminal_state.stashed - length;
    ++found;
  }
  return found;
}

// The stop and ending signals' handlers call this before the terminal is
// given back: async-signal-safe. Until one answer comes, the wait ends when
// the oldest is overdue (a moment after the newest request, where none ever
// came); after that, when the newest is.
void settle_status_on_stop() {
  int saved = errno;
  bool answering = false;
  while (terminal_state.owed_answers.load() > 0 &&
         terminal_state.stashed < static_cast<int>(sizeof terminal_state.stash)) {
    long long left =
        (answering ? terminal_state.last_due_by.load() : terminal_state.leave_by.load()) -
        monotonic_ms();
    pollfd p{keyboard_fd(), POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n =
        ::read(keyboard_fd(), terminal_state.stash + terminal_state.stashed,
               sizeof terminal_state.stash - static_cast<std::size_t>(terminal_state.stashed));
    if (n <= 0) break;
    terminal_state.stashed = terminal_state.stashed + static_cast<int>(n);
    int found = take_answers();
    if (found == 0) continue;
    answering = true;
    terminal_state.answered_on_stop = terminal_state.answered_on_stop + found;
    terminal_state.owed_answers.fetch_sub(found);
  }
  errno = saved;
}

}  // namespace

bool want_status() {
  Session &s = the_session();
  return pace_wants_request(s.pace, monotonic_ms()) && terminal_can_answer(s);
}

bool first_status() { return the_session().pace.requests == 0; }

void note_sent(std::string_view bytes) {
  LinkPace &p = the_session().pace;
  long long now = monotonic_ms();
  constexpr std::string_view request = status_request;
  for (std::size_t at; (at = bytes.find(request)) != std::string_view::npos;) {
    pace_written(p, static_cast<long long>(at + request.size()), now);
    pace_requested(p, now);
    bytes.remove_prefix(at + request.size());
  }
  pace_written(p, static_cast<long long>(bytes.size()), now);
  publish(p);
  before_signal_leave(settle_status_on_stop);
}

void status_answered() {
  LinkPace &p = the_session().pace;
  pace_answered(p, monotonic_ms());
  publish(p);
}

void take_stashed_keys() {
  if (terminal_state.stashed == 0 && !terminal_state.answered_on_stop) return;
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &stop, &previous);
  the_session().key_bytes.append(terminal_state.stash,
                                 static_cast<std::size_t>(terminal_state.stashed));
  terminal_state.stashed = 0;
  int answered = terminal_state.answered_on_stop;
  terminal_state.answered_on_stop = 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  for (int i = 0; i < answered; ++i) status_answered();
}

bool frame_waits() {
  LinkPace &p = the_session().pace;
  pace_check(p, monotonic_ms());
  publish(p);
  return pace_holds(p);
}

long long frame_room() { return pace_room(the_session().pace); }

int frame_wait_left() {
  if (!frame_waits()) return -1;
  long long left = pace_overdue_at(the_session().pace) - monotonic_ms() + 1;
  return left > 0 ? static_cast<int>(left) : 0;
}

void settle_status() {
  Session &s = the_session();
  take_stashed_keys();
  for (;;) {
    long long now = monotonic_ms();
    pace_check(s.pace, now);
    publish(s.pace);
    // A terminal that has never answered is waited for only a moment.
    long long due = pace_leave_by(s.pace);
    if (due < 0 || now > due) return;
    int left = static_cast<int>(due - now + 1);
    switch (wait_for_bytes(s.key_bytes, left > 0 ? left : 0)) {
      case WaitResult::bytes: decode_pending(s, false); break;
      case WaitResult::resized: note_resize(s); break;
      case WaitResult::timeout:
      case WaitResult::interrupted: break;
      case WaitResult::ended: return;
    }
  }
}

}  // namespace platform
