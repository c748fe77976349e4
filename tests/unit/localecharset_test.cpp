// The locale's character set, told once per process, and the program's
// name as the terminal may be shown it.
#include "terminal/localecharset.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

using platform::Charset;

// What a child in `locale` (from `locpath`, when not empty) tells: the
// set's number, then the bytes of the code page 437 glyphs é ä π Σ Ω.
std::string told_in_child(const char *locale, const std::string &locpath = "") {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    setenv("LC_ALL", locale, 1);
    if (!locpath.empty()) setenv("LOCPATH", locpath.c_str(), 1);
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
    Charset set = platform::terminal_charset();
    std::string told = std::to_string(static_cast<int>(set)) + ":";
    for (unsigned char glyph : {0x82, 0x84, 0xE3, 0xE4, 0xEA})
      told += platform::bytes_of(platform::glyph_codes(set)[glyph]);
    _exit(write(out[1], told.data(), told.size()) == static_cast<ssize_t>(told.size()) ? 0 : 1);
  }
  close(out[1]);
  std::string told;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    told.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return told;
}

std::string set_number(Charset set) { return std::to_string(static_cast<int>(set)) + ":"; }

// The set is told once per process: each locale in a child of its own.
// A name that says its set needs no installed locale.
TEST(Charset, TheLocaleSelectsTheSet) {
  const std::string utf8 = set_number(Charset::utf8), ascii = set_number(Charset::ascii),
                    eight_bit = set_number(Charset::eight_bit);
  const std::pair<const char *, std::string> cases[] = {
      {"C.UTF-8", utf8 + "\u00e9\u00e4\u03c0\u03a3\u03a9"},
      {"C", ascii + "ea{SO"},
      {"POSIX", ascii + "ea{SO"},
      {"", ascii + "ea{SO"},
      {"xx_XX.utf8", utf8 + "\u00e9\u00e4\u03c0\u03a3\u03a9"},
      {"xx_XX.ISO-8859-1@euro", eight_bit + "\xe9\xe4{SO"},
      {"xx_XX.ISO-8859-7", eight_bit + "ea\xf0\xd3\xd9"},
      {"xx_XX.KOI8-R", eight_bit + "ea{SO"},
      {"xx_XX.NO-SUCH-SET", ascii + "ea{SO"},
      // A set of several bytes a character has no byte of its own alone.
      {"xx_XX.EUC-JP", ascii + "ea{SO"},
      // Without a set in its name, the installed locale says; none is.
      {"xx_XX", ascii + "ea{SO"},
  };
  for (const auto &[locale, told] : cases) EXPECT_EQ(told_in_child(locale), told) << locale;
}

// Locales of 8-bit sets compiled into a directory of the test's own
// (LOCPATH), as a system has them installed: their glyphs go out as their
// own bytes, never one of 0x80-0x9F.
TEST(Charset, InstalledLocalesShowTheirOwnCharacters) {
  char made[] = "/tmp/localecharset-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string dir = made;
  struct Installed {
    const char *source, *set, *name, *told;
  };
  const Installed cases[] = {
      {"el_GR", "ISO-8859-7", "el_GR.ISO-8859-7", "ea\xf0\xd3\xd9"},
      {"cs_CZ", "ISO-8859-2", "cs_CZ.ISO-8859-2", "\xe9\xe4{SO"},
      // The set from the locale's definition, not from its name.
      {"ru_RU", "KOI8-R", "ru_RU", "ea{SO"},
  };
  for (const Installed &c : cases) {
    std::string command = "localedef -i " + std::string(c.source) + " -f " + c.set + " " + dir +
                          "/" + c.name + " 2>/dev/null";
    int made_status = std::system(command.c_str());
    ASSERT_EQ(access((dir + "/" + c.name + "/LC_CTYPE").c_str(), F_OK), 0)
        << "localedef (libc-bin) could not make " << c.name << " from "
        << "/usr/share/i18n (package locales), status " << made_status;
    EXPECT_EQ(told_in_child(c.name, dir), set_number(Charset::eight_bit) + c.told) << c.name;
  }
  std::filesystem::remove_all(dir);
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
