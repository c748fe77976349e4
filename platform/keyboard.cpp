// getch: keys from standard input, decoded into DOS codes.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console.h"
#include "keydecoder.h"
#include "printer.h"
#include "runtime.h"
#include "session.h"
#include "terminal.h"
#include "testing.h"

namespace platform {

namespace {

enum class waitresult { bytes, timeout, resized, interrupted, ended };

bool keywaiting() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Waits once for input or a resize and tells which came. Bytes are appended to `into`, so a
// sequence cut short by an earlier read is continued.
waitresult waitforbytes(std::string &into, int timeoutms) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {resizenotifier(), POLLIN, 0}};
  int count = fds[1].fd >= 0 ? 2 : 1;
  int ready = ::poll(fds, static_cast<nfds_t>(count), timeoutms);
  if (ready < 0) return errno == EINTR ? waitresult::interrupted : waitresult::ended;
  if (ready == 0) return waitresult::timeout;
  // A resize is reported first; input that arrived with it stays unread, and the next call's poll
  // finds it.
  if (count == 2 && (fds[1].revents & POLLIN)) {
    takeresizenotice();
    return waitresult::resized;
  }
  char buf[4096];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return waitresult::interrupted;
  if (n <= 0) return waitresult::ended;
  into.append(buf, static_cast<size_t>(n));
  return waitresult::bytes;
}

// Decodes what has arrived; true when at least one code is ready.
bool decodepending(session &s, bool expired) {
  while (!s.keybytes.empty()) {
    decodedkey key = decodekey(s.keybytes, expired);
    if (key.needmore && !expired) return !s.keys.empty();
    // At least one byte goes each round, so a decode that consumes nothing cannot loop forever;
    // once `expired` is set, the buffer is emptied completely.
    size_t used = key.consumed > 0 ? key.consumed : 1;
    s.keybytes.erase(0, used);
    for (int i = 0; i < key.count; ++i) s.keys.push_back(key.codes[i]);
  }
  return !s.keys.empty();
}

void redrawafterresize(session &s) {
  s.shown.valid = false;
  s.toosmall = false;
  flushframe();
}

int nextkey(session &s) {
  int code = s.keys.front();
  s.keys.pop_front();
  return code;
}

}  // namespace

}  // namespace platform

int getch() {
  using namespace platform;
  startsession();
  session &s = thesession();
  s.bellrung = false;
  if (!s.keys.empty()) return nextkey(s);
  if (s.scripted) throw platformtest::keysexhausted{};
  // Reached only with no decoded key queued: a sequence that gave several codes is handed out over
  // several calls without ending the print job.
  prnendjob();
  for (;;) {
    if (decodepending(s, false)) return nextkey(s);
    // Typed-ahead keys are all handled before the screen is drawn again, and
    // so is a key whose bytes are still arriving: its wait is short.
    if (s.keybytes.empty() && !keywaiting()) flushframe();
    // -1 waits without limit. With part of a sequence held the decoder sets the wait, and on
    // timeout the bytes are decoded as they stand.
    int timeout = s.keybytes.empty() ? -1 : keywaitmilliseconds(s.keybytes);
    switch (waitforbytes(s.keybytes, timeout)) {
      case waitresult::bytes:
      case waitresult::interrupted:
        break;
      case waitresult::resized:
        redrawafterresize(s);
        break;
      case waitresult::timeout:
        if (decodepending(s, true)) return nextkey(s);
        break;
      case waitresult::ended:
        // Bytes still held are decoded first; their codes go out one per call, and the call that
        // finds none left meets the end again and exits.
        if (decodepending(s, true)) return nextkey(s);
        dos::exit(0);
    }
  }
}
