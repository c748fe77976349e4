// The printer tests' fixture and helpers: a directory of the test's own,
// LPT1 as the test sets it, and programs of their own that print and end.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/printer.h"
#include "tests/support/leftovers.h"
#include "tests/support/printertest.h"

namespace platform_test {

inline constexpr int ready = 0x90;

inline std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool exists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Waits up to `seconds` for `done`; false if it never came.
inline bool within(double seconds, const std::function<bool()> &done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A shell loop that waits for `path` to appear, and gives up after about
// ten seconds, so that it never outlives a test that failed or deleted it.
inline std::string until_exists(const std::string &path) {
  return "n=0; until [ -e " + path + " ] || [ $n -ge 500 ]; do sleep 0.02; n=$((n + 1)); done; ";
}

class Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *old = std::getenv("LPT1")) saved = old;
    char pattern[] = "/tmp/printerXXXXXX";
    dir = ::mkdtemp(pattern);
  }
  void TearDown() override {
    printer_wait();
    biosprint(2, 0, 0);  // drop an error left for the next read
    // The feeders of programs the test started, and their commands, end
    // before their files go.
    EXPECT_TRUE(within(10, [] { return platform_test::running_descendants().empty(); }))
        << "still running: " << ::testing::PrintToString(platform_test::running_descendants());
    if (saved)
      ::setenv("LPT1", saved->c_str(), 1);
    else
      ::unsetenv("LPT1");
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
  }
  void target(const std::string &lpt) { ::setenv("LPT1", lpt.c_str(), 1); }
  // One job, delivered by the time this returns.
  void print_job(const std::string &bytes) {
    dos::print_bytes(bytes.data(), bytes.size());
    printer_wait();
  }
  std::optional<std::string> saved;
  std::string dir;
};

inline const std::string awkward("a\0b\r\n\x1a\f\xff%s\r", 11);

// A program of its own that prints and ends (or is ended) as `body`
// says, with its standard error in `errors`. Returns its pid.
inline pid_t program(const std::string &errors, const std::function<void()> &body) {
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    body();
    std::exit(0);  // the normal end, with its handlers
  }
  return child;
}

inline int end_of(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// Distinct lines, so that a job out of order or cut short shows.
inline std::string lines(char tag, int count) {
  std::string text;
  for (int n = 0; n < count; ++n)
    text += tag + std::to_string(100000 + n) + std::string(70, tag) + "\r\n";
  return text + "\f";
}

}  // namespace platform_test
