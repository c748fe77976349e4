/*
 * Reads a terminal's capabilities from the tests' own terminfo directory, by pointing TERMINFO at
 * it around the read, and derives the renderer's options from them.
 */
#include "tests/support/terminfoentry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform_test {

platform::TerminalCapabilities test_entry(const char *term) {
  // A terminfo tree files an entry under its name's first character or that character's hex code:
  // xterm is x/xterm or 78/xterm. Either will do.
  char hashed[3];
  std::snprintf(hashed, sizeof hashed, "%02x", static_cast<unsigned char>(term[0]));
  bool compiled = false;
  for (const std::string &directory : {std::string(1, term[0]), std::string(hashed)})
    compiled =
        compiled ||
        access((std::string(TEST_TERMINFO) + "/" + directory + "/" + term).c_str(), R_OK) == 0;
  EXPECT_TRUE(compiled) << "no entry for " << term << " among the tests' own in " << TEST_TERMINFO
                        << ": add it to tests/terminfo/kinds.ti";
  const char *outer = std::getenv("TERMINFO");
  // Copied before setenv, which may invalidate the pointer getenv gave.
  std::string kept = outer ? outer : "";
  setenv("TERMINFO", TEST_TERMINFO, 1);
  platform::TerminalCapabilities caps = platform::read_capabilities(term);
  if (outer)
    setenv("TERMINFO", kept.c_str(), 1);
  else
    unsetenv("TERMINFO");
  EXPECT_TRUE(caps.known) << "the tests' entry for " << term << " in " << TEST_TERMINFO
                          << " was not read";
  return caps;
}

platform::RenderOptions options_for(const char *term, const char *color_term) {
  return platform::render_options_for(test_entry(term), term, color_term, false);
}

}  // namespace platform_test
