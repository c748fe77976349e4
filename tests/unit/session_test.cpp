// The terminal's size: asked once and kept until the terminal signals a
// change, and the notice shown while the terminal is too small.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

#include "tests/support/keyboardrun.h"

using namespace platform_test;

namespace {

// The size is asked once and kept until the terminal says it changed: a
// resize without its signal goes unseen, one with it is taken at once.
// While the notice shows, keys are dropped rather than carried out unseen.
TEST(TerminalSize, IsAskedAgainWhenTheTerminalSignalsAResize) {
  KeyboardRun run = start_child(2);
  ASSERT_GE(run.child, 0) << "no terminal, pipe or child";
  write_all(run.keyboard, "a");
  ASSERT_NE(received(run.master), "");
  winsize small{20, 60, 0, 0};
  ASSERT_EQ(::ioctl(run.master, TIOCSWINSZ, &small), 0);
  write_all(run.keyboard, "b");
  std::string frame = received(run.master);
  EXPECT_NE(frame, "") << "the key's frame";
  EXPECT_EQ(frame.find("too small"), std::string::npos)
      << "the size was asked again without a resize signal";
  ASSERT_EQ(::kill(run.child, SIGWINCH), 0);
  EXPECT_NE(received(run.master).find("too small"), std::string::npos)
      << "the resize signal went unseen";
  write_all(run.keyboard, "c");
  wait_until_read(run.keyboard, run.master);
  winsize large{25, 80, 0, 0};
  ASSERT_EQ(::ioctl(run.master, TIOCSWINSZ, &large), 0);
  ASSERT_EQ(::kill(run.child, SIGWINCH), 0);
  EXPECT_NE(received(run.master), "") << "the screen drawn again";
  write_all(run.keyboard, "d");
  EXPECT_EQ(finish(run).codes, (std::vector<int>{'a', 'b', 'd'}));
}

// F5 while the notice shows leaves the program, whatever it was waiting for.
TEST(TerminalSize, F5LeavesWhileTheTerminalIsTooSmall) {
  KeyboardRun run = start_child(5, "", winsize{22, 80, 0, 0});
  ASSERT_GE(run.child, 0) << "no terminal, pipe or child";
  write_all(run.keyboard, "a");
  EXPECT_NE(received(run.master).find("or press F5 to leave."), std::string::npos);
  write_all(run.keyboard, "\x1b[15~");
  KeysHandled out = finish(run);
  EXPECT_EQ(out.codes, std::vector<int>{}) << "no key reached the program";
  EXPECT_EQ(out.frames, 0) << "exit status";
}

}  // namespace
