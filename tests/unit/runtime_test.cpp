// The environment as the programs see it: COMSPEC's fallbacks, and putenv
// setting, emptying and removing variables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace {

// Puts the named variables back as they were.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : names) {
      const char *value = std::getenv(name);
      // Copied into a string because a later setenv may invalidate the pointer getenv returned;
      // nullopt keeps an unset variable apart from an empty one.
      saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  // Runs even when a failed ASSERT ends the test early, so no change leaks into the next test.
  void TearDown() override {
    for (size_t i = 0; i < saved.size(); ++i) {
      if (saved[i]) {
        ::setenv(names[i], saved[i]->c_str(), 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
  }
  // A null value removes the variable, while "" leaves it set but empty.
  static void assign(const char *name, const char *value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Paired by index with saved; a test that changes another variable must add it here to have it
  // restored.
  const char *names[3] = {"COMSPEC", "SHELL", "DOSTEST"};
  std::vector<std::optional<std::string>> saved;
};

TEST_F(Environment, ComspecFallsBackToShellThenBinSh) {
  const struct {
    const char *comspec, *shell, *expected;
  } cases[] = {
      {"/bin/zsh", "/bin/bash", "/bin/zsh"}, {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/bash", "/bin/bash"},        {"", "", "/bin/sh"},
      {nullptr, nullptr, "/bin/sh"},
  };
  // An empty value falls through like an unset one: COMSPEC "" with SHELL "" gives /bin/sh.
  for (const auto &c : cases) {
    assign("COMSPEC", c.comspec);
    assign("SHELL", c.shell);
    const char *comspec = dos::getenv("COMSPEC");
    ASSERT_NE(comspec, nullptr);
    EXPECT_STREQ(comspec, c.expected) << "COMSPEC " << (c.comspec ? c.comspec : "unset")
                                      << ", SHELL " << (c.shell ? c.shell : "unset");
  }
}

TEST_F(Environment, PutenvSetsEmptiesAndRemoves) {
  // Only the first = separates name from value.
  EXPECT_EQ(dos::putenv("DOSTEST=a=b"), 0);
  EXPECT_STREQ(std::getenv("DOSTEST"), "a=b");
  EXPECT_EQ(dos::putenv("DOSTEST="), 0);
  ASSERT_NE(std::getenv("DOSTEST"), nullptr);
  EXPECT_STREQ(std::getenv("DOSTEST"), "");
  // Without an = the variable is removed, not emptied.
  EXPECT_EQ(dos::putenv("DOSTEST"), 0);
  EXPECT_EQ(std::getenv("DOSTEST"), nullptr);
  // An entry without a name must be refused with a nonzero result.
  EXPECT_NE(dos::putenv("=value"), 0);
  EXPECT_NE(dos::putenv(""), 0);
}

}  // namespace
