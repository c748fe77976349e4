// Any file read as DOS text into the line table.
//
// The first input byte picks the layout: with bit 7 clear the rest of the
// input is the file; with it set, the rest follows 65536 - (second byte)
// bytes of 76-character lines, so that it straddles the reader's block
// boundary.
//
// The table must hold what fgets with a limit of 78 gives over the file's
// bytes before its first byte 26, carriage returns removed: at most 3125
// entries, each at most 77 characters and cut at a zero byte, none holding
// a carriage return or a byte 26.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "view/view.h"

namespace {

constexpr std::size_t block_size = 65536;

[[noreturn]] void finding(const std::string &what) {
  std::fprintf(stderr, "line table: %s\n", what.c_str());
  std::abort();
}

// A scratch file, made once per process and unlinked at once, so that no
// way the fuzzer ends leaves it behind; it is opened again through /proc.
struct ScratchFile {
  int fd = -1;
  std::string path;
};

const ScratchFile &scratch() {
  static const ScratchFile file = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/linetable-fuzz.XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    ScratchFile f;
    f.fd = ::mkstemp(buffer.data());
    if (f.fd < 0) finding("cannot make a scratch file");
    ::unlink(buffer.data());
    f.path = "/proc/self/fd/" + std::to_string(f.fd);
    return f;
  }();
  return file;
}

void write_file(const std::string &contents) {
  int fd = scratch().fd;
  if (::ftruncate(fd, 0) != 0) finding("cannot write the scratch file");
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n =
        ::pwrite(fd, contents.data() + done, contents.size() - done, static_cast<off_t>(done));
    if (n <= 0) finding("cannot write the scratch file");
    done += static_cast<std::size_t>(n);
  }
}

// What the table should hold for a file of these bytes.
std::vector<std::string> expected_entries(const std::string &file) {
  std::string text;
  for (char c : file) {
    if (c == 26) break;
    if (c != '\r') text += c;
  }
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (at < text.size() && entries.size() < static_cast<std::size_t>(maxentries)) {
    std::size_t length = 0;
    while (at + length < text.size() && length < piecelimit - 1u) {
      if (text[at + length++] == '\n') break;
    }
    std::string piece = text.substr(at, length);
    entries.push_back(piece.substr(0, piece.find('\0')));
    at += length;
  }
  return entries;
}

std::string shown(const std::string &entry) {
  std::string out;
  for (unsigned char c : entry) {
    char hex[8];
    std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
    out += hex;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  std::string file;
  if (data[0] & 0x80) {
    std::size_t padding = block_size - (size > 1 ? data[1] : 0);
    std::string line = std::string(76, 'x') + '\n';
    while (file.size() < padding) file += line;
    file.resize(padding);
  }
  std::size_t skip = (data[0] & 0x80) ? 2 : 1;
  if (size > skip) file.append(reinterpret_cast<const char *>(data + skip), size - skip);
  write_file(file);

  std::FILE *stream = dos::fopen(scratch().path.c_str(), "r");
  if (!stream) finding("the file did not open");
  // Program-wide, as the viewer's own table is: readfile releases what the
  // previous file left in it.
  static char *table[maxentries];
  int count = readfile(stream, table);
  std::fclose(stream);

  std::vector<std::string> expected = expected_entries(file);
  if (count < 0 || count > maxentries)
    finding("readfile stored " + std::to_string(count) + " entries");
  if (static_cast<std::size_t>(count) != expected.size())
    finding("readfile stored " + std::to_string(count) + " entries, the file has " +
            std::to_string(expected.size()));
  for (int i = 0; i < maxentries; ++i) {
    if (i >= count) {
      if (table[i] != nullptr)
        finding("entry " + std::to_string(i) + " set past the end of the table");
      continue;
    }
    if (table[i] == nullptr) finding("entry " + std::to_string(i) + " missing");
    std::string entry = table[i];
    if (entry.size() > piecelimit - 1u)
      finding("entry " + std::to_string(i) + " longer than 77 characters");
    if (entry.find_first_of("\r\x1a") != std::string::npos)
      finding("entry " + std::to_string(i) + " holds a carriage return or a byte 26");
    if (entry != expected[i])
      finding("entry " + std::to_string(i) + " is \"" + shown(entry) + "\", the file gives \"" +
              shown(expected[i]) + "\"");
  }
  return 0;
}
