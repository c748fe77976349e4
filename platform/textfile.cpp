// dos::fopen: DOS text files read through a stdio stream that drops every
// carriage return and ends at the first Ctrl-Z.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/runtime.h"

namespace {

constexpr unsigned char dosendoffile = 26;
constexpr std::size_t readblock = 64 * 1024;

// The file is read in blocks as the caller asks for more, never in whole, so
// a huge file or an endless device opens at once.
struct textreader {
  int fd = -1;
  std::unique_ptr<char[]> block{new char[readblock]};
  std::size_t next = 0;
  std::size_t filled = 0;
  bool ended = false;  // Ctrl-Z seen, end of file or a read error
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

bool refill(textreader &r) {
  for (;;) {
    ssize_t n = ::read(r.fd, r.block.get(), readblock);
    if (n > 0) {
      r.next = 0;
      r.filled = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    r.ended = true;
    return n == 0;
  }
}

ssize_t readtext(void *cookie, char *out, std::size_t size) {
  auto &r = *static_cast<textreader *>(cookie);
  std::size_t written = 0;
  while (written < size && !r.ended) {
    if (r.next == r.filled) {
      if (!refill(r)) return written > 0 ? static_cast<ssize_t>(written) : -1;
      continue;
    }
    char c = r.block[r.next++];
    if (c == '\r') continue;
    if (static_cast<unsigned char>(c) == dosendoffile) {
      r.ended = true;
      break;
    }
    out[written++] = c;
  }
  return static_cast<ssize_t>(written);
}

int closetext(void *cookie) {
  auto *r = static_cast<textreader *>(cookie);
  int status = ::close(r->fd);
  untrack(r);
  delete r;
  return status;
}

bool isdirectory(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

std::FILE *opentext(const char *name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (isdirectory(fd)) {
    ::close(fd);
    errno = EISDIR;
    return nullptr;
  }
  auto *reader = new textreader;
  reader->fd = fd;
  track(reader);
  cookie_io_functions_t io{};
  io.read = readtext;
  io.close = closetext;
  std::FILE *stream = ::fopencookie(reader, "r", io);
  if (stream == nullptr) {
    int saved = errno;
    closetext(reader);
    errno = saved;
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

namespace dos {

std::FILE *fopen(const char *name, const char *mode) {
  if (std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rt") == 0) return opentext(name);
  return openplain(name, mode);
}

}  // namespace dos
