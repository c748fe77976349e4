// The terminal layer's state: everything it keeps from one call to the
// next, in one object. The signal handlers and the exit handlers read it
// until the last way out, so the object is made once and never destroyed,
// and the fields a handler touches are volatile sig_atomic_t or lock-free
// atomics. A fresh state is a default-constructed one.
#pragma once
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "core/screen.h"
#include "terminal/session.h"

namespace platform {

// A lock-free atomic that a fresh state can be assigned over: assigning
// stores the other's value, which a plain std::atomic refuses.
template <typename T>
struct HandlerAtomic : std::atomic<T> {
  static_assert(std::atomic<T>::is_always_lock_free, "a signal handler may touch it");
  HandlerAtomic(T value = T{}) : std::atomic<T>(value) {}
  HandlerAtomic(const HandlerAtomic &other) : std::atomic<T>(other.load()) {}
  HandlerAtomic &operator=(const HandlerAtomic &other) {
    this->store(other.load());
    return *this;
  }
};

struct TerminalState {
  // terminal.cpp: the real terminal, its modes, and who holds it.
  int keyboard = STDIN_FILENO;
  int screen = STDOUT_FILENO;
  // A second, non-blocking way to the screen's terminal, for the restore
  // path, which must not wait on a terminal that has stopped reading.
  int urgent_screen = -1;
  termios original_mode{};
  termios raw_mode{};
  volatile sig_atomic_t have_original = 0;
  volatile sig_atomic_t keyboard_taken = 0;  // the program wants raw keys
  volatile sig_atomic_t keyboard_raw = 0;    // and the terminal has them now
  volatile sig_atomic_t screen_taken = 0;    // the program has the full screen
  volatile sig_atomic_t screen_held = 0;     // and the terminal shows it now
  volatile sig_atomic_t key_modes_on = 0;    // the key modes sent
  // Frames may switch the terminal to line drawing: a frame cut short leaves
  // it so, and the way out sets ASCII again.
  volatile sig_atomic_t sets_line_drawing = 0;
  volatile sig_atomic_t lent = 0;  // a child has the terminal
  volatile sig_atomic_t foreground_at_lend = 0;
  volatile sig_atomic_t continuations = 0;  // times the program was continued
  volatile pid_t lent_to = 0;               // the child holding the terminal
  volatile pid_t stopped_holder = 0;        // the group in the foreground at a stop
  bool handlers_installed = false;
  void (*volatile before_leaving)() = nullptr;  // called by the handlers, unless lent
  int resize_pipe[2] = {-1, -1};
  // Inside the full screen of an outer program on the same terminal: that
  // one keeps its alternate screen, and this one leaves it there.
  volatile sig_atomic_t inside_outer = 0;
  volatile sig_atomic_t cursor_around = 0;  // the terminal needs its cursor saved
  volatile sig_atomic_t cursor_saved = 0;   // and the cursor is saved now

  // session.cpp: the virtual screen and what the terminal shows of it.
  bool session_started = false;
  Session session;
  Screen short_window;  // what a terminal smaller than the screen shows of it

  // status.cpp: what the stop and ending signals' handlers may touch. The
  // answers owed, when the wait for the oldest ends (the terminal is silent
  // if it does not come) and when the newest is due; the bytes a handler
  // read.
  HandlerAtomic<int> owed_answers{0};
  HandlerAtomic<long long> leave_by{0}, last_due_by{0};
  char stash[512] = {};
  volatile sig_atomic_t stashed = 0;  // bytes in stash
  volatile sig_atomic_t answered_on_stop = 0;

  // keyreader.cpp: when the keyboard last gave bytes: the wait for the rest
  // of a key counts from there.
  long long key_bytes_at = 0;
};

extern TerminalState &terminal_state;

}  // namespace platform
