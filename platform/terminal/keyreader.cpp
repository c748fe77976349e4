// The terminal layer's key reader: keys from the keyboard's descriptor,
// decoded into DOS codes, and waits that the keyboard can end.
#include "terminal/keyreader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "core/keydecoder.h"
#include "terminal/clock.h"
#include "terminal/keywait.h"
#include "terminal/localecharset.h"
#include "terminal/status.h"
#include "terminal/terminal.h"
#include "terminal/terminal_state.h"

namespace platform {

namespace {

// Reads what the poll saw waiting. The handlers of a stop and of an ending
// signal read the terminal's status answer: run between the poll and the
// read, they take the bytes the poll saw. The raw keyboard's reads never
// wait, so the read then finds nothing instead of waiting for a key with the
// screen not yet drawn again, and nothing without a hangup or an error counts
// as an interruption. Anything else than the raw keyboard has ended when a
// read finds nothing.
ssize_t read_waiting(char *buf, std::size_t size, short revents) {
  ssize_t n = ::read(keyboard_fd(), buf, size);
  if (n == 0 && !(revents & (POLLHUP | POLLERR)) && key_reads_never_wait()) {
    errno = EAGAIN;
    return -1;
  }
  return n;
}

}  // namespace

namespace {

// The wait of wait_for_bytes, which also ends when `watched` (a descriptor,
// or -1) turns readable with no key bytes waiting: `input` is then set and
// the wait counts as timed out.
WaitResult wait_watching(std::string &into, int timeout_ms, int watched, bool &input) {
  pollfd fds[3] = {
      {keyboard_fd(), POLLIN, 0}, {resize_notifier(), POLLIN, 0}, {watched, POLLIN, 0}};
  int ready = ::poll(fds, 3, timeout_ms);
  if (ready < 0) return errno == EINTR ? WaitResult::interrupted : WaitResult::ended;
  if (ready == 0) return WaitResult::timeout;
  if (fds[1].revents & POLLIN) {
    take_resize_notice();
    return WaitResult::resized;
  }
  if (fds[0].revents == 0 && fds[2].revents != 0) {
    input = true;
    return WaitResult::timeout;
  }
  char buf[4096];
  ssize_t n = read_waiting(buf, sizeof buf, fds[0].revents);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return WaitResult::interrupted;
  if (n <= 0) return WaitResult::ended;
  // Bytes a handler took before this read came before these.
  take_stashed_keys();
  into.append(buf, static_cast<size_t>(n));
  terminal_state.key_bytes_at = monotonic_ms();
  return WaitResult::bytes;
}

}  // namespace

WaitResult wait_for_bytes(std::string &into, int timeout_ms) {
  bool input = false;
  return wait_watching(into, timeout_ms, -1, input);
}

namespace {

// Takes what has arrived of a paste's text: its characters go to the keys
// marked as pasted. False when nothing could be taken yet.
bool take_pasted(Session &s) {
  std::string typed;
  PastePart part = decode_paste(s.key_bytes, s.paste_line_ended, typed, terminal_charset());
  s.key_bytes.erase(0, part.consumed);
  for (char c : typed) s.keys.push_back(static_cast<unsigned char>(c) | pasted_code);
  if (part.ended) s.in_paste = false;
  return part.consumed > 0;
}

// A paste whose end marker never comes (a terminal that lost it) would
// take every key from then on: after this long without a byte it ends.
constexpr int paste_silence = 3000;

// How long to wait for the rest of what has begun to arrive (-1: nothing has).
int wait_for_rest(const Session &s) {
  if (s.in_paste) return paste_silence;
  return s.key_bytes.empty() ? -1 : key_wait_milliseconds(s.key_bytes);
}

// Decodes the key at the front of the bytes read, or a paste's text; false
// when more bytes must come first.
bool decode_front(Session &s, bool expired, DecodedKey &key) {
  key = DecodedKey{};
  if (s.in_paste) return take_pasted(s);
  key = decode_key(s.key_bytes, expired, terminal_charset());
  if (key.need_more && !expired) return false;
  // The suspend character stops the program, as in line mode, and is no key.
  bool suspends =
      key.consumed == 1 && static_cast<unsigned char>(s.key_bytes[0]) == suspend_character();
  s.key_bytes.erase(0, key.consumed > 0 ? key.consumed : 1);
  if (suspends) {
    key = DecodedKey{};
    suspend_program();
    return true;
  }
  if (key.status_answer) status_answered();
  if (key.paste_begins) {
    s.in_paste = true;
    s.paste_line_ended = false;
  }
  return true;
}

}  // namespace

// The wait for the rest ran out: a paste still open ends, and what is left
// of it decodes as keys.
void end_stalled_paste(Session &s) {
  if (!s.in_paste) return;
  take_pasted(s);
  s.in_paste = false;
}

bool decode_pending(Session &s, bool expired) {
  if (expired) end_stalled_paste(s);
  DecodedKey key;
  while (!s.key_bytes.empty() && decode_front(s, expired, key))
    for (int i = 0; i < key.count; ++i) s.keys.push_back(key.codes[i]);
  return !s.keys.empty();
}

void note_resize(Session &s) {
  s.shown.valid = false;
  s.too_small = false;
}

namespace {

void redraw_after_resize(Session &s) {
  note_resize(s);
  flush_frame();
}

// The shorter of two waits in milliseconds, -1 being forever.
int shorter_wait(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

namespace {

constexpr int no_key = -3;

// Whether keys have come since the last read, to be handled before the
// screen is drawn: keys typed ahead, even a few microseconds apart, make one
// frame. The keyboard is always asked; a frame drawn for each key would
// cost more than the question.
bool keys_waiting() {
  pollfd p{keyboard_fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Whether F5 (0, 63) is among the codes: a 0 always begins an extended key.
bool holds_leave_key(const std::deque<int> &codes) {
  for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
    if (codes[i] != 0) continue;
    if (codes[i + 1] == 63) return true;
    ++i;
  }
  return false;
}

// The next key, if one is ready. While the too-small notice shows, no key
// is carried out unseen: F5 leaves, every other key is dropped.
int take_ready(Session &s) {
  if (s.keys.empty()) return no_key;
  if (!s.too_small) return next_key();
  bool leave = holds_leave_key(s.keys);
  s.keys.clear();
  return leave ? leave_requested : no_key;
}

}  // namespace

bool key_ready() {
  const Session &s = the_session();
  return !s.keys.empty() && !s.too_small;
}

int next_key() {
  Session &s = the_session();
  int code = s.keys.front();
  s.keys.pop_front();
  return code;
}

int wait_for_key() {
  Session &s = the_session();
  for (;;) {
    take_stashed_keys();
    decode_pending(s, false);
    if (int code = take_ready(s); code != no_key) return code;
    // Typed-ahead keys are all handled before the screen is drawn again, and
    // so is a key whose bytes are still arriving: its wait is short.
    if (s.key_bytes.empty() && !keys_waiting()) flush_frame();
    // While a frame waits for answers to status requests, the wait for keys
    // ends when the oldest is overdue, and the frame goes then.
    int key_wait = wait_for_rest(s);
    int timeout = shorter_wait(key_wait, frame_wait_left());
    switch (wait_for_bytes(s.key_bytes, timeout)) {
      case WaitResult::bytes:
      case WaitResult::interrupted: break;
      case WaitResult::resized: redraw_after_resize(s); break;
      case WaitResult::timeout:
        if (timeout != key_wait) break;
        decode_pending(s, true);
        if (int code = take_ready(s); code != no_key) return code;
        break;
      case WaitResult::ended:
        decode_pending(s, true);
        if (int code = take_ready(s); code != no_key) return code;
        return -1;
    }
  }
}

bool wait_for_key_or_input(int fd) {
  Session &s = the_session();
  for (;;) {
    take_stashed_keys();
    decode_pending(s, false);
    if (!s.keys.empty()) return true;
    if (s.key_bytes.empty() && !keys_waiting()) flush_frame();
    int key_wait = wait_for_rest(s);
    int timeout = shorter_wait(key_wait, frame_wait_left());
    bool input = false;
    switch (wait_watching(s.key_bytes, timeout, fd, input)) {
      case WaitResult::bytes:
      case WaitResult::interrupted: break;
      case WaitResult::resized: redraw_after_resize(s); break;
      case WaitResult::timeout:
        if (input) return false;
        if (timeout != key_wait) break;
        decode_pending(s, true);
        if (!s.keys.empty()) return true;
        break;
      case WaitResult::ended: return true;
    }
  }
}

namespace {

// Decodes what the keyboard sent; true when a stop key was among it.
bool decode_for_stop(Session &s, bool expired) {
  if (expired) end_stalled_paste(s);
  DecodedKey key;
  while (!s.key_bytes.empty() && decode_front(s, expired, key)) {
    if (stops_wait(key.codes, key.count)) return true;
    for (int i = 0; i < key.count; ++i) s.keys.push_back(key.codes[i]);
  }
  return false;
}

}  // namespace

bool stops_wait(const int *codes, int count) {
  if (count == 2) return codes[0] == 0 && codes[1] == 63;
  return count == 1 && (codes[0] == 27 || codes[0] == 3);
}

// The keyboard is looked at before the file, however busy the file is, and
// a key still waiting for the rest of its bytes (a lone Esc) is decoded as
// it stands once its wait is over by the clock: a file that never stops
// delivering never ends a poll by its timeout.
InputWait wait_for_input(int fd) {
  Session &s = the_session();
  for (;;) {
    take_stashed_keys();
    pollfd fds[3] = {{fd, POLLIN, 0}, {keyboard_fd(), POLLIN, 0}, {resize_notifier(), POLLIN, 0}};
    flush_frame();
    int rest = wait_for_rest(s);
    int key_wait =
        rest > 0
            ? static_cast<int>(std::max(0LL, terminal_state.key_bytes_at + rest - monotonic_ms()))
            : rest;
    int timeout = shorter_wait(key_wait, frame_wait_left());
    int ready = ::poll(fds, 3, timeout);
    if (ready < 0 && errno != EINTR) return InputWait::ready;  // the read will tell
    if (fds[2].revents & POLLIN) {
      take_resize_notice();
      redraw_after_resize(s);
    }
    if (fds[1].revents != 0) {
      WaitResult got = wait_for_bytes(s.key_bytes, 0);
      if (got == WaitResult::ended) return InputWait::stopped;
      if (decode_for_stop(s, false)) return InputWait::stopped;
    }
    rest = wait_for_rest(s);
    bool rest_wait_over = rest >= 0 && monotonic_ms() - terminal_state.key_bytes_at >= rest;
    if (rest_wait_over && decode_for_stop(s, true)) return InputWait::stopped;
    if (fds[0].revents != 0) return InputWait::ready;
  }
}

}  // namespace platform
