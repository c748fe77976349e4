// The terminal layer's key reader: keys from the keyboard's descriptor,
// decoded into DOS codes, and waits that the keyboard can end.
#include "keyreader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "clock.h"
#include "keydecoder.h"
#include "keywait.h"
#include "status.h"
#include "terminal.h"

namespace platform {

namespace {

bool keywaiting() {
  pollfd p{keyboardfd(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

namespace {

// When the keyboard last gave bytes: the wait for the rest of a key counts
// from there.
long long keybytesat = 0;

}  // namespace

waitresult waitforbytes(std::string &into, int timeoutms) {
  pollfd fds[2] = {{keyboardfd(), POLLIN, 0}, {resizenotifier(), POLLIN, 0}};
  int count = fds[1].fd >= 0 ? 2 : 1;
  int ready = ::poll(fds, static_cast<nfds_t>(count), timeoutms);
  if (ready < 0) return errno == EINTR ? waitresult::interrupted : waitresult::ended;
  if (ready == 0) return waitresult::timeout;
  if (count == 2 && (fds[1].revents & POLLIN)) {
    takeresizenotice();
    return waitresult::resized;
  }
  char buf[4096];
  ssize_t n = ::read(keyboardfd(), buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return waitresult::interrupted;
  if (n <= 0) return waitresult::ended;
  into.append(buf, static_cast<size_t>(n));
  keybytesat = monotonicms();
  return waitresult::bytes;
}

bool decodepending(session &s, bool expired) {
  while (!s.keybytes.empty()) {
    decodedkey key = decodekey(s.keybytes, expired);
    if (key.needmore && !expired) return !s.keys.empty();
    size_t used = key.consumed > 0 ? key.consumed : 1;
    s.keybytes.erase(0, used);
    if (key.statusanswer) statusanswered();
    for (int i = 0; i < key.count; ++i) s.keys.push_back(key.codes[i]);
  }
  return !s.keys.empty();
}

void noteresize(session &s) {
  s.shown.valid = false;
  s.toosmall = false;
}

namespace {

void redrawafterresize(session &s) {
  noteresize(s);
  flushframe();
}

// The shorter of two waits in milliseconds, -1 being forever.
int shorterwait(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

bool keyready() { return !thesession().keys.empty(); }

int nextkey() {
  session &s = thesession();
  int code = s.keys.front();
  s.keys.pop_front();
  return code;
}

int waitforkey() {
  session &s = thesession();
  if (!s.keys.empty()) return nextkey();
  for (;;) {
    takestashedkeys();
    if (decodepending(s, false)) return nextkey();
    // Typed-ahead keys are all handled before the screen is drawn again, and
    // so is a key whose bytes are still arriving: its wait is short.
    if (s.keybytes.empty() && !keywaiting()) flushframe();
    // While a frame waits for the answer to a status request, the wait for
    // keys ends when that answer is due.
    int keywait = s.keybytes.empty() ? -1 : keywaitmilliseconds(s.keybytes);
    int timeout = shorterwait(keywait, statuswaitleft());
    switch (waitforbytes(s.keybytes, timeout)) {
      case waitresult::bytes:
      case waitresult::interrupted:
        break;
      case waitresult::resized:
        redrawafterresize(s);
        break;
      case waitresult::timeout:
        if (timeout == keywait && decodepending(s, true)) return nextkey();
        break;
      case waitresult::ended:
        if (decodepending(s, true)) return nextkey();
        return -1;
    }
  }
}

namespace {

// Decodes what the keyboard sent; true when a stop key was among it.
bool decodeforstop(session &s, bool expired) {
  while (!s.keybytes.empty()) {
    decodedkey key = decodekey(s.keybytes, expired);
    if (key.needmore && !expired) return false;
    s.keybytes.erase(0, key.consumed > 0 ? key.consumed : 1);
    if (key.statusanswer) statusanswered();
    if (stopswait(key.codes, key.count)) return true;
    for (int i = 0; i < key.count; ++i) s.keys.push_back(key.codes[i]);
  }
  return false;
}

}  // namespace

bool stopswait(const int *codes, int count) {
  if (count == 2) return codes[0] == 0 && codes[1] == 63;
  return count == 1 && (codes[0] == 27 || codes[0] == 3);
}

// The keyboard is looked at before the file, however busy the file is, and
// a key still waiting for the rest of its bytes (a lone Esc) is decoded as
// it stands once its wait is over by the clock: a file that never stops
// delivering never ends a poll by its timeout.
inputwait waitforinput(int fd) {
  session &s = thesession();
  for (;;) {
    takestashedkeys();
    pollfd fds[3] = {{fd, POLLIN, 0}, {keyboardfd(), POLLIN, 0}, {resizenotifier(), POLLIN, 0}};
    flushframe();
    int keywait = s.keybytes.empty() ? -1 : keywaitmilliseconds(s.keybytes);
    if (keywait > 0) keywait = static_cast<int>(std::max(0LL, keybytesat + keywait - monotonicms()));
    int timeout = shorterwait(keywait, statuswaitleft());
    int ready = ::poll(fds, 3, timeout);
    if (ready < 0 && errno != EINTR) return inputwait::ready;  // the read will tell
    if (fds[2].revents & POLLIN) {
      takeresizenotice();
      redrawafterresize(s);
    }
    if (fds[1].revents != 0) {
      waitresult got = waitforbytes(s.keybytes, 0);
      if (got == waitresult::ended) return inputwait::stopped;
      if (decodeforstop(s, false)) return inputwait::stopped;
    }
    bool keywaitover = !s.keybytes.empty() && monotonicms() - keybytesat >= keywaitmilliseconds(s.keybytes);
    if (keywaitover && decodeforstop(s, true)) return inputwait::stopped;
    if (fds[0].revents != 0) return inputwait::ready;
  }
}

}  // namespace platform
