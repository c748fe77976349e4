// The terminal layer's key reader: keys from the keyboard's descriptor,
// decoded into DOS codes, and waits that the keyboard can end.
#include "keyreader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "clock.h"
#include "keydecoder.h"
#include "keywait.h"
#include "localecharset.h"
#include "status.h"
#include "terminal.h"

namespace platform {

namespace {

// Reads what the poll saw waiting. The handlers of a stop and of an ending
// signal read the terminal's status answer: run between the poll and the
// read, they take the bytes the poll saw. The raw keyboard's reads never
// wait, so the read then finds nothing instead of waiting for a key with the
// screen not yet drawn again, and nothing without a hangup or an error counts
// as an interruption. Anything else than the raw keyboard has ended when a
// read finds nothing.
ssize_t readwaiting(char *buf, std::size_t size, short revents) {
  ssize_t n = ::read(keyboardfd(), buf, size);
  if (n == 0 && !(revents & (POLLHUP | POLLERR)) && keyreadsneverwait()) {
    errno = EAGAIN;
    return -1;
  }
  return n;
}

}  // namespace

namespace {

// When the keyboard last gave bytes: the wait for the rest of a key counts
// from there. And whether that read took all its buffer could hold.
long long keybytesat = 0;
bool lastreadfull = false;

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
  ssize_t n = readwaiting(buf, sizeof buf, fds[0].revents);
  lastreadfull = n == static_cast<ssize_t>(sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return waitresult::interrupted;
  if (n <= 0) return waitresult::ended;
  // Bytes a handler took before this read came before these.
  takestashedkeys();
  into.append(buf, static_cast<size_t>(n));
  keybytesat = monotonicms();
  return waitresult::bytes;
}

namespace {

// Takes what has arrived of a paste's text: its characters go to the keys
// marked as pasted. False when nothing could be taken yet.
bool takepasted(session &s) {
  std::string typed;
  pastepart part = decodepaste(s.keybytes, s.pastelineended, typed, terminalcharset());
  s.keybytes.erase(0, part.consumed);
  for (char c : typed) s.keys.push_back(static_cast<unsigned char>(c) | pastedcode);
  if (part.ended) s.inpaste = false;
  return part.consumed > 0;
}

// A paste whose end marker never comes (a terminal that lost it) would
// take every key from then on: after this long without a byte it ends.
constexpr int pastesilence = 3000;

// How long to wait for the rest of what has begun to arrive (-1: nothing has).
int waitforrest(const session &s) {
  if (s.inpaste) return pastesilence;
  return s.keybytes.empty() ? -1 : keywaitmilliseconds(s.keybytes);
}

// Decodes the key at the front of the bytes read, or a paste's text; false
// when more bytes must come first.
bool decodefront(session &s, bool expired, decodedkey &key) {
  key = decodedkey{};
  if (s.inpaste) return takepasted(s);
  key = decodekey(s.keybytes, expired, terminalcharset());
  if (key.needmore && !expired) return false;
  // The suspend character stops the program, as in line mode, and is no key.
  bool suspends = key.consumed == 1 && static_cast<unsigned char>(s.keybytes[0]) == suspendcharacter();
  s.keybytes.erase(0, key.consumed > 0 ? key.consumed : 1);
  if (suspends) {
    key = decodedkey{};
    suspendprogram();
    return true;
  }
  if (key.statusanswer) statusanswered();
  if (key.pastebegins) {
    s.inpaste = true;
    s.pastelineended = false;
  }
  return true;
}

}  // namespace

// The wait for the rest ran out: a paste still open ends, and what is left
// of it decodes as keys.
void endstalledpaste(session &s) {
  if (!s.inpaste) return;
  takepasted(s);
  s.inpaste = false;
}

bool decodepending(session &s, bool expired) {
  if (expired) endstalledpaste(s);
  decodedkey key;
  while (!s.keybytes.empty() && decodefront(s, expired, key))
    for (int i = 0; i < key.count; ++i) s.keys.push_back(key.codes[i]);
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

namespace {

constexpr int nokey = -3;

// Whether keys may have come since the last read, to be handled before the
// screen is drawn. A read that emptied the keyboard (it took less than it
// could) in this millisecond of the clock or the last leaves none worth a
// system call to look for: bytes arriving since then make the next frame.
// After a longer wait (a key that took its time), or a full read, the
// keyboard is asked.
bool keysmaywait() {
  if (!lastreadfull && monotonicms() - keybytesat <= 1) return false;
  pollfd p{keyboardfd(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Whether F5 (0, 63) is among the codes: a 0 always begins an extended key.
bool holdsleavekey(const std::deque<int> &codes) {
  for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
    if (codes[i] != 0) continue;
    if (codes[i + 1] == 63) return true;
    ++i;
  }
  return false;
}

// The next key, if one is ready. While the too-small notice shows, no key
// is carried out unseen: F5 leaves, every other key is dropped.
int takeready(session &s) {
  if (s.keys.empty()) return nokey;
  if (!s.toosmall) return nextkey();
  bool leave = holdsleavekey(s.keys);
  s.keys.clear();
  return leave ? leaverequested : nokey;
}

}  // namespace

bool keyready() {
  const session &s = thesession();
  return !s.keys.empty() && !s.toosmall;
}

int nextkey() {
  session &s = thesession();
  int code = s.keys.front();
  s.keys.pop_front();
  return code;
}

int waitforkey() {
  session &s = thesession();
  for (;;) {
    takestashedkeys();
    decodepending(s, false);
    if (int code = takeready(s); code != nokey) return code;
    // Typed-ahead keys are all handled before the screen is drawn again, and
    // so is a key whose bytes are still arriving: its wait is short.
    if (s.keybytes.empty() && !keysmaywait()) flushframe();
    // While a frame waits for answers to status requests, the wait for keys
    // ends when the oldest is overdue, and the frame goes then.
    int keywait = waitforrest(s);
    int timeout = shorterwait(keywait, framewaitleft());
    switch (waitforbytes(s.keybytes, timeout)) {
      case waitresult::bytes:
      case waitresult::interrupted:
        break;
      case waitresult::resized:
        redrawafterresize(s);
        break;
      case waitresult::timeout:
        if (timeout != keywait) break;
        decodepending(s, true);
        if (int code = takeready(s); code != nokey) return code;
        break;
      case waitresult::ended:
        decodepending(s, true);
        if (int code = takeready(s); code != nokey) return code;
        return -1;
    }
  }
}

namespace {

// Decodes what the keyboard sent; true when a stop key was among it.
bool decodeforstop(session &s, bool expired) {
  if (expired) endstalledpaste(s);
  decodedkey key;
  while (!s.keybytes.empty() && decodefront(s, expired, key)) {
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
    int rest = waitforrest(s);
    int keywait = rest > 0 ? static_cast<int>(std::max(0LL, keybytesat + rest - monotonicms())) : rest;
    int timeout = shorterwait(keywait, framewaitleft());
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
    rest = waitforrest(s);
    bool restwaitover = rest >= 0 && monotonicms() - keybytesat >= rest;
    if (restwaitover && decodeforstop(s, true)) return inputwait::stopped;
    if (fds[0].revents != 0) return inputwait::ready;
  }
}

}  // namespace platform
