// Code page 437's glyphs, as the sign-off at exit still finds them.
#include "core/cp437.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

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

}  // namespace
