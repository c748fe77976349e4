// Writing to the terminal when it is slow or gone, and what the way out at
// exit may still use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/cp437.h"
#include "terminal/localecharset.h"
#include "terminal/terminal.h"

namespace {

// A reader that takes small bites with pauses, so a non-blocking writer
// meets a full pipe over and over.
std::string read_slowly(int fd) {
  std::string got;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
    if (got.size() % 16384 < sizeof buf) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(WriteAll, EverythingArrivesThroughADescriptorThatWouldBlock) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
  std::string bytes;
  for (int i = 0; bytes.size() < (1u << 20); ++i) bytes += "frame " + std::to_string(i) + "\x1b[H";
  std::string got;
  std::thread reader([&] { got = read_slowly(p[0]); });
  EXPECT_TRUE(platform::write_all(p[1], bytes));
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
}

TEST(WriteAll, ADescriptorThatFailsIsReported) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);
  sigset_t pipe, previous;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  EXPECT_FALSE(platform::write_all(p[1], "no reader"));
  timespec none{};
  sigtimedwait(&pipe, nullptr, &none);  // the SIGPIPE the write raised
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(p[1]);
  EXPECT_FALSE(platform::write_all(-1, "closed"));
}

// The sign-off at exit turns the last screen into UTF-8 text, in an exit
// handler that was registered before any glyph was first looked up: the
// glyphs must still be there when it runs.
void check_glyphs_at_exit() { ::_exit(platform::cp437_utf8(0xB1) == "\xE2\x96\x92" ? 0 : 1); }

TEST(ExitTime, GlyphsOutliveEveryExitHandler) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atexit(check_glyphs_at_exit);
    if (platform::cp437_utf8('A') != "A") ::_exit(2);
    std::exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A failed print job's last line, written by an exit handler registered
// before the program's name was first shown, still has the name whole.
constexpr char longname[] = "a-program-name-longer-than-any-short-string-keeps";
void check_name_at_exit() {
  ::_exit(std::string(platform::shown_program_name()) == longname ? 0 : 1);
}

TEST(ExitTime, TheProgramsNameOutlivesEveryExitHandler) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atexit(check_name_at_exit);
    static char name[] = "a-program-name-longer-than-any-short-string-keeps";
    program_invocation_short_name = name;
    if (std::string(platform::shown_program_name()) != longname) ::_exit(2);
    std::exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
