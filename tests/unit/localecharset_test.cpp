// The locale's character set, told once per process, and the program's
// name as the terminal may be shown it.
#include "terminal/localecharset.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

using platform::Charset;

// The set is told once per process: each locale in a child of its own.
Charset charset_in_child(const char *locale) {
  pid_t child = fork();
  if (child == 0) {
    setenv("LC_ALL", locale, 1);
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
    _exit(static_cast<int>(platform::terminal_charset()));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<Charset>(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
}

TEST(Charset, TheLocaleSelectsTheSet) {
  EXPECT_EQ(charset_in_child("C.UTF-8"), Charset::utf8);
  EXPECT_EQ(charset_in_child("C"), Charset::ascii);
  EXPECT_EQ(charset_in_child("POSIX"), Charset::ascii);
  EXPECT_EQ(charset_in_child(""), Charset::ascii);
  // The name says the set, installed or not.
  EXPECT_EQ(charset_in_child("xx_XX.utf8"), Charset::utf8);
  EXPECT_EQ(charset_in_child("xx_XX.ISO-8859-1@euro"), Charset::latin1);
  EXPECT_EQ(charset_in_child("xx_XX.KOI8-R"), Charset::ascii);
  // Without a set in its name, the installed locale says; none is installed.
  EXPECT_EQ(charset_in_child("xx_XX"), Charset::ascii);
}

// The program's own name comes from whoever started it: written to the
// terminal after the screen is given back, its controls show as glyphs.
TEST(Charset, TheProgramsNameIsShownWithoutControls) {
  const std::pair<const char *, std::string> cases[] = {
      {"C.UTF-8", "ab\u2190]0;x\u2022c?d"},
      {"C", "ab<]0;x*c?d"},
  };
  for (const auto &[locale, expected] : cases) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
      setenv("LC_ALL", locale, 1);
      static char hostile[] =
          "ab\033]0;x\007c\x9b"
          "d";
      program_invocation_short_name = hostile;
      std::string shown = platform::shown_program_name();
      _exit(write(out[1], shown.data(), shown.size()) == static_cast<ssize_t>(shown.size()) ? 0
                                                                                            : 1);
    }
    close(out[1]);
    std::string shown;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
      shown.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(shown, expected) << locale;
  }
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
