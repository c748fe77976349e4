// Writing to the terminal when it is slow or gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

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

}  // namespace
