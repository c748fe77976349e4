// The services layer's DOS text files: read through a stdio stream that drops every
// carriage return and ends at the first Ctrl-Z. Nothing about a file makes
// the program wait without a way out: no open waits for a writer, and a read
// that waits more than a moment shows a notice and can be stopped.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "clock.h"
#include "filenames.h"
#include "textfile.h"
#include "userterminal.h"

namespace {

constexpr unsigned char dosendoffile = 26;
// A stream of nothing but carriage returns would never give a line, and
// one that gives a character after every 64 KiB of them would take minutes
// to fill the table: each carriage return adds one to a count that every
// other character lowers by 16 and a line feed clears, and the file ends
// where the count reaches 64 Ki. A run of that many ends it; no DOS file,
// nor one with carriage returns alone as line ends and blank lines between,
// comes near it, and the work for each character kept stays small.
constexpr std::size_t carriagereturnexcess = 64 * 1024;
constexpr std::size_t carriagereturncredit = 16;
// How long a read may wait before the user is told and may stop it.
constexpr long momentms = 300;
constexpr long keyboardlookms = 10;

void (*readingnotice)(const char *name) = nullptr;
platform::inputwait (*readingwait)(int fd) = nullptr;

long millisecondsnow() { return static_cast<long>(platform::monotonicms()); }

// What has been read from standard input and not yet taken by a stream of
// it: a second reading of "-" goes on exactly where the first stopped.
// Such a stream is unbuffered, so that nothing is held anywhere else.
struct readahead {
  std::string bytes;
  std::size_t used = 0;
  bool empty() const { return used == bytes.size(); }
};
constexpr std::size_t readaheadsize = 8192;

// The file is read as the caller asks for more, never in whole, so a huge
// file or an endless device opens at once. It is read straight into the
// stream's own buffer and its carriage returns taken out there: a buffer of
// its own would only add to the program's memory. Standard input alone has
// one, the read-ahead, shared by its streams one after the other.
struct textreader {
  int fd = -1;
  std::string name;
  long opened = millisecondsnow();
  bool noticed = false;  // the user was told of the wait and may stop it
  long keyboardseen = 0;  // when the wait last looked at the keyboard
  std::size_t returns = 0;  // carriage returns beyond the other characters
  bool ended = false;  // Ctrl-Z seen, end of file, a read error or stopped
  readahead *ahead = nullptr;  // standard input's, for a stream of it
  textreader *older = nullptr;  // the other open readers
  textreader *newer = nullptr;
};

// Open readers stay reachable from here, as stdio keeps its own streams, so
// a stream still open when the program ends is an open file, not a leak.
textreader *openreaders = nullptr;

void track(textreader *r) {
  r->older = openreaders;
  if (openreaders != nullptr) openreaders->newer = r;
  openreaders = r;
}

void untrack(textreader *r) {
  if (r->newer != nullptr) r->newer->older = r->older;
  else openreaders = r->older;
  if (r->older != nullptr) r->older->newer = r->newer;
}

bool readable(int fd, long timeoutms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeoutms)) != 0;
}

// Once reading has taken more than a moment, the user is told and the
// keyboard is watched; false when the user stopped the wait.
bool awaitdata(textreader &r) {
  if (!r.noticed) {
    long left = momentms - (millisecondsnow() - r.opened);
    if (left > 0 && readable(r.fd, left)) return true;
    r.noticed = true;
    if (readingnotice != nullptr) readingnotice(r.name.c_str());
  }
  if (readingwait == nullptr) return readable(r.fd, -1);
  // However busy the file, the keyboard is looked at every few
  // milliseconds; in between, what the file has is read at once.
  long now = millisecondsnow();
  if (now - r.keyboardseen < keyboardlookms && readable(r.fd, 0)) return true;
  r.keyboardseen = now;
  return readingwait(r.fd) == platform::inputwait::ready;
}

// Whether byte `c` of the file is text: not a carriage return, nor the
// byte at which the file ends (which sets r.ended).
bool keepbyte(textreader &r, char c) {
  if (c == '\r') {
    if (++r.returns == carriagereturnexcess) r.ended = true;
    return false;
  }
  if (static_cast<unsigned char>(c) == dosendoffile) {
    r.ended = true;
    return false;
  }
  if (c == '\n') r.returns = 0;
  else r.returns -= std::min(r.returns, carriagereturncredit);
  return true;
}

// The text of `count` bytes just read to `text`, in place: carriage returns
// out, and nothing from a Ctrl-Z on. Returns the bytes kept.
std::size_t keeptext(textreader &r, char *text, std::size_t count) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count && !r.ended; ++i)
    if (keepbyte(r, text[i])) text[kept++] = text[i];
  return kept;
}

// The text of the read-ahead, up to `size` bytes of it, to `out`; what
// follows a Ctrl-Z stays there for the next reading.
std::size_t takeahead(textreader &r, char *out, std::size_t size) {
  readahead &ahead = *r.ahead;
  std::size_t kept = 0;
  while (kept < size && !ahead.empty() && !r.ended) {
    char c = ahead.bytes[ahead.used++];
    if (keepbyte(r, c)) out[kept++] = c;
  }
  return kept;
}

// Returns as soon as a read kept anything: a stream that is mostly
// carriage returns is read no further than the caller needs.
ssize_t readtext(void *cookie, char *out, std::size_t size) {
  auto &r = *static_cast<textreader *>(cookie);
  while (!r.ended) {
    if (r.ahead != nullptr && !r.ahead->empty()) {
      std::size_t kept = takeahead(r, out, size);
      if (kept > 0) return static_cast<ssize_t>(kept);
      continue;
    }
    if (!awaitdata(r)) {
      r.ended = true;  // what was read stays; the file ends here
      break;
    }
    char *into = out;
    std::size_t room = size;
    if (r.ahead != nullptr) {
      r.ahead->bytes.resize(readaheadsize);
      r.ahead->used = 0;
      into = r.ahead->bytes.data();
      room = readaheadsize;
    }
    ssize_t n = ::read(r.fd, into, room);
    if (r.ahead != nullptr) r.ahead->bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0) {
      if (r.ahead != nullptr) continue;
      std::size_t kept = keeptext(r, out, static_cast<std::size_t>(n));
      if (kept > 0) return static_cast<ssize_t>(kept);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    r.ended = true;
    if (n < 0) return -1;
  }
  return 0;
}

int closetext(void *cookie) {
  auto *r = static_cast<textreader *>(cookie);
  int status = ::close(r->fd);
  untrack(r);
  delete r;
  return status;
}

// A new stream of standard input takes it over: an earlier one still open
// reads nothing more.
void takestandardinput(textreader &r) {
  static readahead &ahead = *new readahead;
  for (textreader *other = openreaders; other != nullptr; other = other->older)
    if (other->ahead != nullptr) other->ended = true;
  r.ahead = &ahead;
}

bool isdirectory(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// The user's own terminal holds the keys, not a document.
bool isownterminal(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && platform::isuserterminal(st.st_rdev);
}

// O_NONBLOCK: a FIFO opens without a writer, a serial line without its
// carrier; the reads wait in poll, where the user can stop them. "-" is
// standard input, read through a descriptor of its own so that closing the
// stream leaves standard input open.
int openforreading(const char *name) {
  if (std::strcmp(name, "-") == 0) return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  return ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// `shown`: the name in code page 437, for the reading notice.
std::FILE *opentext(const char *name, const char *shown) {
  int fd = openforreading(name);
  if (fd < 0) return nullptr;
  if (isdirectory(fd) || isownterminal(fd)) {
    errno = isdirectory(fd) ? EISDIR : EBUSY;
    ::close(fd);
    return nullptr;
  }
  auto *reader = new textreader;
  reader->fd = fd;
  reader->name = shown;
  if (std::strcmp(name, "-") == 0) takestandardinput(*reader);
  track(reader);
  cookie_io_functions_t io{};
  io.read = readtext;
  io.close = closetext;
  std::FILE *stream = ::fopencookie(reader, "r", io);
  if (stream == nullptr) {
    int saved = errno;
    closetext(reader);
    errno = saved;
  } else if (reader->ahead != nullptr) {
    std::setvbuf(stream, nullptr, _IONBF, 0);
  }
  return stream;
}

// Any other mode is an ordinary stream, kept from leaking into the shell
// that F3 starts, and still refusing directories, which Linux would open
// for reading.
std::FILE *openplain(const char *name, const char *mode) {
  std::string closeonexec = std::string(mode) + "e";
  std::FILE *stream = std::fopen(name, closeonexec.c_str());
  if (stream != nullptr && isdirectory(::fileno(stream))) {
    std::fclose(stream);
    errno = EISDIR;
    return nullptr;
  }
  return stream;
}

}  // namespace

namespace platform {

void setreadingnotice(void (*notice)(const char *name)) { readingnotice = notice; }
void setreadingwait(inputwait (*wait)(int fd)) { readingwait = wait; }

std::FILE *opendosfile(const char *name, const char *mode) {
  std::string systemname = platform::systemname(name);
  if (std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rt") == 0) return opentext(systemname.c_str(), name);
  return openplain(systemname.c_str(), mode);
}

}  // namespace platform
