/*
 * Checks the streams that dos::fopen hands out, which standard C calls such as fread, fgets and
 * fclose then read and close. Text modes drop carriage returns and stop at Ctrl-Z, while "rb"
 * passes bytes through. Many tests put exact bytes into a temporary file, a FIFO or a pipe on
 * standard input, open it through dos::fopen and compare what comes back. Sources that keep the
 * reader waiting bring in two more parts: a reading notice, caught in the file-wide `notices`, and
 * queued keys that can end the wait. A test that sets the notice has to unset it again, as it
 * outlives the test.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "tests/support/testing.h"
#include "tests/unit/pseudoterminal.h"

namespace {

struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/textfileXXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() { EXPECT_EQ(std::system(("rm -rf '" + path + "'").c_str()), 0); }
  // Opened with "wb" so the bytes reach the disk unchanged. A file of the same name is emptied
  // first, which lets a loop reuse one name.
  std::string write(const std::string &name, const std::string &bytes) const {
    std::string file = path + "/" + name;
    std::FILE *f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return file;
  }
};

// Reads until fread gives nothing, which is how both an end and an error look, so callers that
// care check feof themselves. The stream stays open.
std::string read_all(std::FILE *f) {
  std::string text;
  char chunk[333];  // odd size: reads straddle the stream's buffers
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  return text;
}

// A refused open fails the test and gives an empty text, so the caller's comparison still runs.
// The stream is closed with the plain std::fclose.
std::string read_text(const std::string &file, const char *mode = "r") {
  std::FILE *f = dos::fopen(file.c_str(), mode);
  EXPECT_NE(f, nullptr) << file;
  if (f == nullptr) return {};
  std::string text = read_all(f);
  EXPECT_EQ(std::fclose(f), 0);
  return text;
}

struct TextCase {
  const char *what;
  std::string bytes;
  std::string expected;
};

// Filler that pushes the byte of interest to a chosen offset: pad(65535) + "\r\nz" makes the
// carriage return byte 65535, the last of a 64 KiB block, and the line feed the first of the next.
std::string pad(std::size_t n) { return std::string(n, 'x'); }

std::string times(const std::string &text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// Every case is read as "r" and as "rt", which must agree. The runs of carriage returns near the
// end of the table probe a limit: 65,536 in a row end the text, 65,535 before a line's text do
// not, yet 65,535 before single characters with no line feed between them stop it after the first
// "z". The 300,000 in the last case pass, as they come three at a time.
TEST(TextFile, TextModeDropsCarriageReturnsAndStopsAtCtrlZ) {
  const std::size_t block = 64 * 1024;
  const std::size_t buffer = BUFSIZ;  // what the stream asks for at a time
  const TextCase cases[] = {
      {"DOS line ends", "ab\r\ncd\r\n", "ab\ncd\n"},
      {"lone and doubled CRs anywhere", "\ra\rb\r\r\nc\r", "ab\nc"},
      {"Ctrl-Z mid-file ends it", "one\r\ntwo\x1a three\r\n", "one\ntwo"},
      {"Ctrl-Z first",
       "\x1a"
       "after",
       ""},
      {"NUL bytes pass", std::string("a\0b\n\0", 5), std::string("a\0b\n\0", 5)},
      {"no line end at the end", "last line", "last line"},
      {"other controls pass", "\x1b[1m\f\t\x7f\xff", "\x1b[1m\f\t\x7f\xff"},
      {"empty file", "", ""},
      {"CRLF split across a read block", pad(block - 1) + "\r\nz", pad(block - 1) + "\nz"},
      {"CR run across a read block", pad(block - 2) + "\r\r\r\rz", pad(block - 2) + "z"},
      {"Ctrl-Z first in the second block",
       pad(block) + "\x1a"
                    "more",
       pad(block)},
      {"CRLF split where the stream's buffer ends", pad(buffer - 1) + "\r\nz",
       pad(buffer - 1) + "\nz"},
      {"CRs that fill the rest of the stream's buffer",
       pad(buffer - 3) + "\r\r\r\r\rz" + pad(buffer), pad(buffer - 3) + "z" + pad(buffer)},
      {"Ctrl-Z first after a full stream buffer",
       pad(buffer) + "\x1a"
                     "more",
       pad(buffer)},
      // A stream of nothing but carriage returns would never give a line.
      {"64 KiB of CRs in a row end it", "a\n" + std::string(block, '\r') + "after", "a\n"},
      {"shorter runs of CRs between lines do not",
       std::string(block - 1, '\r') + "z\n" + std::string(block - 1, '\r') + "y", "z\ny"},
      // Nor would a stream that gives a character after each such run.
      {"shorter runs between single characters end it",
       times(std::string(block - 1, '\r') + "z", 3), "z"},
      {"CRs alone as line ends, blank lines between, do not", times("a\r\r\r", 100000),
       times("a", 100000)},
  };
  TempDir dir;
  for (const auto &c : cases) {
    std::string file = dir.write("case", c.bytes);
    EXPECT_EQ(read_text(file), c.expected) << c.what;
    EXPECT_EQ(read_text(file, "rt"), c.expected) << c.what << " (rt)";
  }
}

// With a size of 78, fgets takes at most 77 characters and adds the terminator. Ctrl-Z must look
// like an ordinary end, a null result with feof set, so a line loop stops before "hidden".
TEST(TextFile, FgetsSeesDosTextAsLines) {
  TempDir dir;
  std::string file = dir.write("lines",
                               "first\r\nsecond\r\n\x1a"
                               "hidden\r\n");
  std::FILE *f = dos::fopen(file.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[80];
  ASSERT_NE(std::fgets(line, 78, f), nullptr);
  EXPECT_STREQ(line, "first\n");
  ASSERT_NE(std::fgets(line, 78, f), nullptr);
  EXPECT_STREQ(line, "second\n");
  EXPECT_EQ(std::fgets(line, 78, f), nullptr);
  EXPECT_TRUE(std::feof(f));
  EXPECT_EQ(std::fclose(f), 0);
}

TEST(TextFile, BinaryModeKeepsEveryByte) {
  TempDir dir;
  // The length is given because the last byte is a NUL, at which a plain string constructor would
  // stop. The literal is split since "\x1ac" would be read as one longer hex escape.
  std::string bytes(
      "a\r\nb\x1a"
      "c\0",
      7);
  EXPECT_EQ(read_text(dir.write("bin", bytes), "rb"), bytes);
}

TEST(TextFile, DirectoryIsRefusedInEveryReadMode) {
  TempDir dir;
  for (const char *mode : {"r", "rt", "rb"}) {
    // Cleared so that an old EISDIR cannot satisfy the check below. On Linux a plain fopen for
    // reading accepts a directory and the first read fails, so the refusal has to come at the
    // open.
    errno = 0;
    EXPECT_EQ(dos::fopen(dir.path.c_str(), mode), nullptr) << mode;
    EXPECT_EQ(errno, EISDIR) << mode;
  }
}

TEST(TextFile, MissingFileFailsWithItsReason) {
  errno = 0;
  EXPECT_EQ(dos::fopen("/nonexistent-dir/file.txt", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

// The notice is a bare function that gets nothing but the name, so it has to leave what it saw in
// a variable the tests can reach. Tests clear it before they read.
std::vector<std::string> notices;
void note_reading(const char *name) { notices.push_back(name); }

// A FIFO whose writer, if any, sends `sent` and then falls silent: the read
// waits until a stop key ends the file where it is.
TEST(TextFile, WaitingReadEndsOnAStopKeyKeepingWhatWasRead) {
  const struct {
    const char *what;
    // An extended key is two codes, a zero and then its scan code: {0, 80, 3} is Down followed by
    // Ctrl-C, which leaves two codes for the program.
    std::initializer_list<int> keys;
    int kept_keys;  // typed before the stop key, kept for the program
    bool writer;
    std::string sent;
  } cases[] = {
      {"F5, no writer", {0, 63}, 0, false, ""},
      {"Esc after a typed key, a line and a half sent", {'x', 27}, 1, true, "abc\r\nde"},
      {"Ctrl-C after Down, silent writer", {0, 80, 3}, 2, true, ""},
  };
  TempDir dir;
  dos::set_reading_notice(note_reading);
  for (const auto &c : cases) {
    platform_test::reset();
    // The same thread types and reads, so the keys have to be queued before read_all begins to
    // wait.
    platform_test::push_keys(c.keys);
    notices.clear();
    // The FIFO is made afresh for each case; mkfifo fails if the name is still there.
    std::string fifo = dir.path + "/fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::FILE *f = dos::fopen(fifo.c_str(), "r");  // opens without waiting for a writer
    ASSERT_NE(f, nullptr) << c.what;
    // Opening a FIFO for writing waits until it has a reader, so this has to come after the stream
    // is open.
    int writer = c.writer ? ::open(fifo.c_str(), O_WRONLY) : -1;
    if (writer >= 0) {
      EXPECT_EQ(::write(writer, c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    }
    EXPECT_EQ(read_all(f), c.sent.empty() ? "" : "abc\nde") << c.what;
    EXPECT_TRUE(std::feof(f)) << c.what;
    // Exactly one notice, with the path as it was given to dos::fopen, although read_all calls
    // fread more than once.
    EXPECT_EQ(notices, std::vector<std::string>{fifo}) << c.what;
    // The stop key itself is used up. In {'x', 27} the Esc goes and the 'x' stays.
    EXPECT_EQ(platform_test::keys_left(), c.kept_keys) << c.what;
    std::fclose(f);
    if (writer >= 0) ::close(writer);
  }
  dos::set_reading_notice(nullptr);
}

// A pipe or FIFO still being written: the viewer asks whether fgets would
// read a piece at once before it reads one between keys.
TEST(TextFile, AGrowingStreamTellsWhenAWholePieceHasArrived) {
  // fgets counts the terminator in its limit, so 76 characters are not yet a piece and the 77th
  // completes one without a line feed.
  const int limit = 78;  // the viewer's: pieces of at most 77 characters
  // Steps of one case build on each other: "ab\r\r" leaves two characters pending, and "c\r\n"
  // then completes "abc\n". In the Ctrl-Z case the end is known at once although the writer is
  // still open.
  struct Step {
    std::string sent;  // what the writer adds; "" with close_writer ends it
    bool close_writer;
    bool arrived;       // whether a piece can then be read at once
    const char *piece;  // what fgets then reads, nullptr for the end
  };
  const struct {
    const char *what;
    std::vector<Step> steps;
  } cases[] = {
      {"a line, its carriage returns not counted",
       {{"", false, false, nullptr},
        {"ab\r\r", false, false, nullptr},
        {"c\r\n", false, true, "abc\n"},
        {"", true, true, nullptr}}},
      {"77 characters without a line feed",
       {{pad(76), false, false, nullptr},
        {"x", false, true,
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"", true, true, nullptr}}},
      {"a Ctrl-Z ends it", {{"de\x1a", false, true, "de"}, {"", false, true, nullptr}}},
      {"the writer's end ends it", {{"fg", false, false, nullptr}, {"", true, true, "fg"}}},
  };
  TempDir dir;
  std::string fifo = dir.path + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto &c : cases) {
    std::FILE *f = dos::fopen(fifo.c_str(), "r");
    ASSERT_NE(f, nullptr) << c.what;
    int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0) << c.what;
    EXPECT_TRUE(dos::stream_may_grow(f)) << c.what;
    for (const Step &step : c.steps) {
      // The bytes go out before the writer closes, so one step could both send the last text and
      // end the stream. An empty step writes nothing.
      EXPECT_EQ(::write(writer, step.sent.data(), step.sent.size()),
                static_cast<ssize_t>(step.sent.size()));
      if (step.close_writer) {
        ::close(writer);
        writer = -1;
      }
      // The bytes written are there for the poll at once: 50 ms is plenty.
      EXPECT_EQ(dos::piece_arrived(f, limit, 50), step.arrived) << c.what << ": " << step.sent;
      // Calling fgets now would wait for bytes that this same thread has yet to write.
      if (!step.arrived) continue;
      char piece[80];
      const char *got = std::fgets(piece, limit, f);
      EXPECT_STREQ(got, step.piece) << c.what;
    }
    EXPECT_FALSE(dos::stream_may_grow(f)) << c.what << ": the end was read";
    std::fclose(f);
    if (writer >= 0) ::close(writer);
  }
  // A regular file never grows, and its pieces are always there.
  std::FILE *f = dos::fopen(dir.write("regular", "line\n").c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(dos::stream_may_grow(f));
  // A wait of 0 ms is enough here, as the answer does not depend on anything arriving.
  EXPECT_TRUE(dos::piece_arrived(f, limit, 0));
  std::fclose(f);
}

TEST(TextFile, QuickReadShowsNoNotice) {
  TempDir dir;
  dos::set_reading_notice(note_reading);
  // The vector is shared, and the FIFO test leaves its last path in it.
  notices.clear();
  EXPECT_EQ(read_text(dir.write("quick", "line\r\n")), "line\n");
  EXPECT_TRUE(notices.empty());
  dos::set_reading_notice(nullptr);
}

// The refusal must depend on which terminal is the user's: the path that fails with EBUSY while it
// stands in as stderr opens normally once stderr is put back. /dev/tty names the user's own
// terminal and is refused without that set-up.
TEST(TextFile, TheUsersTerminalIsRefused) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.opened()) << "no pseudo-terminal to stand for the user's";
  terminal.become_stderr();
  errno = 0;
  std::FILE *own = dos::fopen(terminal.path.c_str(), "r");
  // Kept before stderr is put back, since the calls that do so may change errno.
  int reason = errno;
  terminal.leave_stderr();
  EXPECT_EQ(own, nullptr);
  EXPECT_EQ(reason, EBUSY);
  if (own) std::fclose(own);
  EXPECT_EQ(dos::fopen("/dev/tty", "r"), nullptr);
  std::FILE *other =
      dos::fopen(terminal.path.c_str(), "r");  // another terminal is a device like any
  EXPECT_NE(other, nullptr);
  if (other) std::fclose(other);
}

TEST(TextFile, HugeSparseFileReadsFromItsStart) {
  TempDir dir;
  std::string file = dir.write("sparse", "head\r\nline\r\n");
  // Extends the file to 8 GiB (8,589,934,592 bytes) with a hole that takes up almost no disk. An
  // open that first read the file to its end would show here. The LL matters, as 8 << 30 does not
  // fit an int.
  ASSERT_EQ(::truncate(file.c_str(), 8LL << 30), 0);
  std::FILE *f = dos::fopen(file.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[80];
  ASSERT_NE(std::fgets(line, 78, f), nullptr);
  EXPECT_STREQ(line, "head\n");
  ASSERT_NE(std::fgets(line, 78, f), nullptr);
  EXPECT_STREQ(line, "line\n");
  EXPECT_EQ(std::fclose(f), 0);
}

TEST(TextFile, EndlessDeviceOpensAndReads) {
  std::FILE *f = dos::fopen("/dev/zero", "r");
  ASSERT_NE(f, nullptr);
  // A fixed count is asked for because the device has no end, so read_all would not return.
  char chunk[100];
  ASSERT_EQ(std::fread(chunk, 1, sizeof chunk, f), sizeof chunk);
  EXPECT_EQ(std::string(chunk, sizeof chunk), std::string(sizeof chunk, '\0'));
  EXPECT_EQ(std::fclose(f), 0);
}

TEST(TextFile, FcloseReleasesTheDescriptor) {
  TempDir dir;
  std::string file = dir.write("fd", "x");
  // open gives the lowest free number, so closing this one tells which number the next open gets.
  // Nothing else may open a descriptor before dos::fopen does.
  int probe = ::open("/dev/null", O_RDONLY);
  ::close(probe);  // the lowest free descriptor, which the stream will take
  std::FILE *f = dos::fopen(file.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // FD_CLOEXEC shows that the number is in use and that a program started by exec will not inherit
  // it. After fclose the same call gives -1, as the number is free again.
  EXPECT_EQ(::fcntl(probe, F_GETFD), FD_CLOEXEC);
  std::fclose(f);
  EXPECT_EQ(::fcntl(probe, F_GETFD), -1);
}

TEST(TextFile, StreamsCloseInAnyOrder) {
  TempDir dir;
  std::FILE *f[4];
  for (int i = 0; i < 4; ++i) {
    f[i] = dos::fopen(
        dir.write(std::string("f").append(std::to_string(i)), std::to_string(i) + "\r\n").c_str(),
        "r");
    ASSERT_NE(f[i], nullptr);
  }
  // Neither the order of opening nor its reverse, so a stream that relied on its neighbours would
  // return the wrong digit or fail to close.
  for (int i : {2, 0, 3, 1}) {
    EXPECT_EQ(read_all(f[i]), std::to_string(i) + "\n");
    EXPECT_EQ(std::fclose(f[i]), 0);
  }
  std::FILE *again = dos::fopen(dir.write("again", "x").c_str(), "r");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(read_all(again), "x");
  std::fclose(again);
}

// Standard input stands for a pipe holding `bytes`, its writer gone, while
// the test runs.
struct PipedStdin {
  // Member initialisers run before the constructor's body, so the real standard input is saved
  // before dup2 replaces it.
  int saved = ::dup(STDIN_FILENO);
  // The bytes are written before anyone reads, so they have to fit the pipe, 64 KiB by default on
  // Linux. The longest input here is 31,913 bytes.
  explicit PipedStdin(const std::string &bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  ~PipedStdin() {
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
  }
};

std::string lines(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += "line " + std::to_string(n) + "\r\n";
  return text;
}

// A second reading of "-" goes on exactly where the first stopped, whether
// the first stream is still open or was closed before.
TEST(TextFile, StandardInputReadAgainGoesOnWhereItStopped) {
  for (bool closed_first : {false, true}) {
    PipedStdin input(lines(1, 3000) +
                     "last\x1a"
                     "after the end\r\n");
    std::FILE *first = dos::fopen("-", "r");
    ASSERT_NE(first, nullptr);
    char piece[80];
    for (int n = 1; n <= 10; ++n) {
      ASSERT_NE(std::fgets(piece, 78, first), nullptr);
      EXPECT_EQ(piece, "line " + std::to_string(n) + "\n");
    }
    if (closed_first) std::fclose(first);
    std::FILE *second = dos::fopen("-", "r");
    ASSERT_NE(second, nullptr);
    std::string expected = lines(11, 3000) + "last";
    // The input has DOS line ends and text mode drops their carriage returns, so the expected text
    // must lose them too.
    std::erase(expected, '\r');
    std::string got = read_all(second);
    const char *how = closed_first ? "first closed" : "first open";
    // Compares the start, then the size, then the whole as a plain bool, so a mismatch prints a
    // short message instead of thousands of lines.
    EXPECT_EQ(got.substr(0, 20), expected.substr(0, 20)) << how;
    EXPECT_EQ(got.size(), expected.size()) << how;
    EXPECT_TRUE(got == expected) << how;
    // The first stream, still open, reads nothing more.
    if (!closed_first) {
      // The unread text now belongs to the second stream, so the first must not hand out any of it
      // again.
      EXPECT_EQ(read_all(first), "");
      std::fclose(first);
    }
    // After the Ctrl-Z that ended the second, a third goes on.
    std::FILE *third = dos::fopen("-", "r");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(read_all(third), "after the end\n");
    std::fclose(second);
    std::fclose(third);
  }
}

}  // namespace
