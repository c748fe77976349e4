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

#include "services/filenames.h"
#include "services/services_state.h"
#include "services/textfile.h"
#include "terminal/clock.h"
#include "terminal/userterminal.h"

namespace {

using platform::Readahead;
using platform::services_state;
using platform::TextReader;

constexpr unsigned char dos_end_of_file = 26;
// A stream of nothing but carriage returns would never give a line, and
// one that gives a character after every 64 KiB of them would take minutes
// to fill the table: each carriage return adds one to a count that every
// other character lowers by 16 and a line feed clears, and the file ends
// where the count reaches 64 Ki. A run of that many ends it; no DOS file,
// nor one with carriage returns alone as line ends and blank lines between,
// comes near it, and the work for each character kept stays small.
constexpr std::size_t carriage_return_excess = 64 * 1024;
constexpr std::size_t carriage_return_credit = 16;
// How long a read may wait before the user is told and may stop it.
constexpr long moment_ms = 300;
constexpr long keyboard_look_ms = 10;

long milliseconds_now() { return static_cast<long>(platform::monotonic_ms()); }

constexpr std::size_t read_ahead_size = 8192;

void track(TextReader *r) {
  r->older = services_state.open_readers;
  if (services_state.open_readers != nullptr) services_state.open_readers->newer = r;
  services_state.open_readers = r;
}

void untrack(TextReader *r) {
  if (r->newer != nullptr)
    r->newer->older = r->older;
  else
    services_state.open_readers = r->older;
  if (r->older != nullptr) r->older->newer = r->newer;
}

bool readable(int fd, long timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout_ms)) != 0;
}

// Once reading has taken more than a moment, the user is told and the
// keyboard is watched; false when the user stopped the wait.
bool await_data(TextReader &r) {
  if (!r.noticed) {
    long left = moment_ms - (milliseconds_now() - r.opened);
    // Poll finds a regular file readable at once: only a pipe, a device
    // or a socket can keep the reads waiting.
    if (left > 0 && (!r.grows || readable(r.fd, left))) return true;
    r.noticed = true;
    if (services_state.reading_notice != nullptr) services_state.reading_notice(r.name.c_str());
  }
  if (services_state.reading_wait == nullptr) return readable(r.fd, -1);
  // However busy the file, the keyboard is looked at every few
  // milliseconds; in between, what the file has is read at once.
  long now = milliseconds_now();
  if (now - r.keyboard_seen < keyboard_look_ms && (!r.grows || readable(r.fd, 0))) return true;
  r.keyboard_seen = now;
  return services_state.reading_wait(r.fd) == platform::InputWait::ready;
}

// Whether byte `c` of the file is text: not a carriage return, nor the
// byte at which the file ends (which sets r.ended).
bool keep_byte(TextReader &r, char c) {
  if (c == '\r') {
    if (++r.returns == carriage_return_excess) r.ended = true;
    return false;
  }
  if (static_cast<unsigned char>(c) == dos_end_of_file) {
    r.ended = true;
    return false;
  }
  if (c == '\n')
    r.returns = 0;
  else
    r.returns -= std::min(r.returns, carriage_return_credit);
  return true;
}

// The text of `count` bytes just read to `text`, in place: carriage returns
// out, and nothing from a Ctrl-Z on. Returns the bytes kept.
std::size_t keep_text(TextReader &r, char *text, std::size_t count) {
  // Most reads hold neither a carriage return nor a Ctrl-Z, and with no
  // carriage returns counted they change nothing: two scans of the C
  // library's tell so at a small part of the cost of a look at each byte.
  if (r.returns == 0 && !r.ended && std::memchr(text, '\r', count) == nullptr &&
      std::memchr(text, dos_end_of_file, count) == nullptr)
    return count;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count && !r.ended; ++i)
    if (keep_byte(r, text[i])) text[kept++] = text[i];
  return kept;
}

// The text of the read-ahead, up to `size` bytes of it, to `out`; what
// follows a Ctrl-Z stays there for the next reading.
std::size_t take_ahead(TextReader &r, char *out, std::size_t size) {
  Readahead &ahead = *r.ahead;
  std::size_t kept = 0;
  while (kept < size && !ahead.empty() && !r.ended) {
    char c = ahead.bytes[ahead.used++];
    if (keep_byte(r, c)) out[kept++] = c;
  }
  return kept;
}

// Returns as soon as a read kept anything: a stream that is mostly
// carriage returns is read no further than the caller needs.
ssize_t read_text(void *cookie, char *out, std::size_t size) {
  auto &r = *static_cast<TextReader *>(cookie);
  while (!r.ended) {
    if (r.ahead != nullptr && !r.ahead->empty()) {
      std::size_t kept = take_ahead(r, out, size);
      if (kept > 0) return static_cast<ssize_t>(kept);
      continue;
    }
    if (!await_data(r)) {
      r.ended = true;  // what was read stays; the file ends here
      break;
    }
    char *into = out;
    std::size_t room = size;
    if (r.ahead != nullptr) {
      r.ahead->bytes.resize(read_ahead_size);
      r.ahead->used = 0;
      into = r.ahead->bytes.data();
      room = read_ahead_size;
    }
    ssize_t n = ::read(r.fd, into, room);
    if (r.ahead != nullptr) r.ahead->bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0) {
      if (r.ahead != nullptr) continue;
      std::size_t kept = keep_text(r, out, static_cast<std::size_t>(n));
      if (kept > 0) return static_cast<ssize_t>(kept);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    r.ended = true;
    if (n < 0) return -1;
  }
  return 0;
}

int close_text(void *cookie) {
  auto *r = static_cast<TextReader *>(cookie);
  int status = ::close(r->fd);
  untrack(r);
  delete r;
  return status;
}

// A new stream of standard input takes it over: an earlier one still open
// reads nothing more.
void take_standard_input(TextReader &r) {
  Readahead &ahead = services_state.standard_input_ahead;
  for (TextReader *other = services_state.open_readers; other != nullptr; other = other->older)
    if (other->ahead == &ahead) other->ended = true;
  r.ahead = &ahead;
}

bool is_directory(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// The user's own terminal holds the keys, not a document.
bool is_own_terminal(const struct stat &st) {
  return S_ISCHR(st.st_mode) && platform::is_user_terminal(st.st_rdev);
}

// O_NONBLOCK: a FIFO opens without a writer, a serial line without its
// carrier; the reads wait in poll, where the user can stop them. "-" is
// standard input, read through a descriptor of its own so that closing the
// stream leaves standard input open.
int open_for_reading(const char *name) {
  if (std::strcmp(name, "-") == 0) return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  return ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// `shown`: the name in code page 437, for the reading notice.
std::FILE *open_text(const char *name, const char *shown) {
  int fd = open_for_reading(name);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || is_own_terminal(st))) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EBUSY;
    ::close(fd);
    return nullptr;
  }
  auto *reader = new TextReader;
  reader->fd = fd;
  reader->name = shown;
  reader->grows = !S_ISREG(st.st_mode);
  if (std::strcmp(name, "-") == 0)
    take_standard_input(*reader);
  else if (reader->grows)
    reader->ahead = &reader->own_ahead;
  track(reader);
  cookie_io_functions_t io{};
  io.read = read_text;
  io.close = close_text;
  std::FILE *stream = ::fopencookie(reader, "r", io);
  if (stream == nullptr) {
    int saved = errno;
    close_text(reader);
    errno = saved;
  } else {
    reader->stream = stream;
    if (reader->ahead != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
  }
  return stream;
}

TextReader *reader_of(std::FILE *stream) {
  for (TextReader *r = services_state.open_readers; r != nullptr; r = r->older)
    if (r->stream == stream) return r;
  return nullptr;
}

// More than this in the read-ahead and a piece counts as arrived: fgets
// then reads on at once, however few of the bytes are text.
constexpr std::size_t ahead_bound = 1024 * 1024;

// Whether the read-ahead holds what fgets with `limit` would read as one
// piece: a line feed, limit - 1 characters of text, or the file's end. The
// bytes are looked at as keep_byte would take them, and left as they are.
bool holds_piece(const TextReader &r, int limit) {
  const Readahead &ahead = *r.ahead;
  if (r.ended || ahead.bytes.size() - ahead.used >= ahead_bound) return true;
  std::size_t returns = r.returns;
  int characters = 0;
  for (std::size_t i = ahead.used; i < ahead.bytes.size(); ++i) {
    char c = ahead.bytes[i];
    if (c == '\r') {
      if (++returns == carriage_return_excess) return true;
      continue;
    }
    if (c == '\n' || static_cast<unsigned char>(c) == dos_end_of_file) return true;
    returns -= std::min(returns, carriage_return_credit);
    if (++characters >= limit - 1) return true;
  }
  return false;
}

// Adds what the file has now to the read-ahead, without waiting. Returns
// what the read returned: 0 or an error other than EINTR or EAGAIN is the
// file's end, which the next read then finds.
ssize_t top_up(TextReader &r) {
  Readahead &ahead = *r.ahead;
  ahead.bytes.erase(0, ahead.used);
  ahead.used = 0;
  std::size_t held = ahead.bytes.size();
  ahead.bytes.resize(held + read_ahead_size);
  ssize_t n = ::read(r.fd, ahead.bytes.data() + held, read_ahead_size);
  ahead.bytes.resize(held + (n > 0 ? static_cast<std::size_t>(n) : 0));
  return n;
}

// Any other mode is an ordinary stream, kept from leaking into the shell
// that F3 starts, and still refusing directories, which Linux would open
// for reading.
std::FILE *open_plain(const char *name, const char *mode) {
  std::string close_on_exec = std::string(mode) + "e";
  std::FILE *stream = std::fopen(name, close_on_exec.c_str());
  if (stream != nullptr && is_directory(::fileno(stream))) {
    std::fclose(stream);
    errno = EISDIR;
    return nullptr;
  }
  return stream;
}

}  // namespace

namespace platform {

void set_reading_notice(void (*notice)(const char *name)) {
  services_state.reading_notice = notice;
}
void set_reading_wait(InputWait (*wait)(int fd)) { services_state.reading_wait = wait; }

bool stream_may_grow(std::FILE *stream) {
  const TextReader *r = reader_of(stream);
  return r != nullptr && r->grows && !r->ended;
}

bool piece_arrived(std::FILE *stream, int limit, int timeout_ms) {
  TextReader *r = reader_of(stream);
  if (r == nullptr || !r->grows) return true;
  long deadline = milliseconds_now() + timeout_ms;
  for (;;) {
    if (holds_piece(*r, limit)) return true;
    long left = std::max(0L, deadline - milliseconds_now());
    if (!readable(r->fd, left)) return false;
    ssize_t n = top_up(*r);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    // Readable with nothing to read: asked again later, not at once.
    if (n < 0) return false;
  }
}

int stream_descriptor(std::FILE *stream) {
  const TextReader *r = reader_of(stream);
  return r != nullptr && r->grows && !r->ended ? r->fd : -1;
}

void restart_reading_wait(std::FILE *stream) {
  TextReader *r = reader_of(stream);
  if (r == nullptr) return;
  r->opened = milliseconds_now();
  r->noticed = false;
}

std::FILE *open_dos_file(const char *name, const char *mode) {
  std::string system_name = platform::system_name(name);
  if (std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rt") == 0)
    return open_text(system_name.c_str(), name);
  return open_plain(system_name.c_str(), mode);
}

}  // namespace platform
