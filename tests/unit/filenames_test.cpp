// File names between the console's code page 437 and the file system's
// character set (UTF-8, ISO-8859-1/-15, ASCII): arguments as the program
// shows them, and the name each opens.
#include "services/filenames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/charsets.h"

namespace {

using platform::console_arguments;
using platform::system_name;

struct NameCase {
  const char *what;
  std::string given;  // as the file system and the terminal have it
  std::string shown;  // code page 437, as the console shows it
  bool exact;         // the shown name alone opens the file
};

const std::vector<NameCase> name_cases = {
    {"ascii", "notes.txt", "notes.txt", true},
    {"e acute", "caf\xc3\xa9.txt", "caf\x82.txt", true},
    {"n tilde", "se\xc3\xb1or.txt", "se\xa4or.txt", true},
    {"u umlaut",
     "\xc3\xbc"
     "ber",
     "\x81"
     "ber",
     true},
    {"sharp s",
     "stra\xc3\x9f"
     "e",
     "stra\xe1"
     "e",
     true},
    {"greek and box drawing", "\xce\xb1\xe2\x95\x94", "\xe0\xc9", true},
    {"control and escape bytes", "a\x01\x1b[1m", "a\x01\x1b[1m", true},
    {"euro sign, outside code page 437", "price-\xe2\x82\xac.txt", "price-?.txt", false},
    {"cjk, four-byte emoji", "\xe6\x97\xa5\xf0\x9f\x98\x80", "??", false},
    {"latin-1 byte, no UTF-8", "caf\xe9.txt", "caf?.txt", false},
    {"cut-off character", "ab\xc3", "ab?", false},
    {"overlong slash", "a\xc0\xaf", "a??", false},
};

TEST(FileNames, ArgumentsShowInCodePage437AndOpenAsGiven) {
  std::vector<std::string> storage = {"view"};
  for (const NameCase &c : name_cases) storage.push_back(c.given);
  std::vector<char *> args;
  for (std::string &s : storage) args.push_back(s.data());
  console_arguments(static_cast<int>(args.size()), args.data());
  EXPECT_STREQ(args[0], "view");
  for (std::size_t i = 0; i < name_cases.size(); ++i) {
    const NameCase &c = name_cases[i];
    EXPECT_EQ(std::string(args[i + 1]), c.shown) << c.what;
    EXPECT_EQ(system_name(args[i + 1]), c.given) << c.what;
    // The same text typed at the prompt lives elsewhere: it is read as
    // typed, stand-ins included.
    std::string typed = c.shown;
    EXPECT_EQ(system_name(typed.c_str()) == c.given, c.exact) << c.what;
  }
}

TEST(FileNames, TypedNamesOpenInTheirUtf8Form) {
  const std::vector<std::pair<std::string, std::string>> typed = {
      {"plain", "plain"},
      {"se\xa4or.txt", "se\xc3\xb1or.txt"},
      {"\x82\xa4\x81\xe1", "\xc3\xa9\xc3\xb1\xc3\xbc\xc3\x9f"},
      {"\xff", "\xc2\xa0"},  // the no-break space
      {"", ""},
  };
  for (const auto &[shown, name] : typed) EXPECT_EQ(system_name(shown.c_str()), name) << shown;
}

TEST(FileNames, AnInexactArgumentChangedInPlaceIsReadAsItNowStands) {
  std::string program = "view", given = "x\xe2\x82\xac";
  char *args[] = {program.data(), given.data()};
  console_arguments(2, args);
  ASSERT_STREQ(args[1], "x?");
  args[1][0] = 'y';
  EXPECT_EQ(system_name(args[1]), "y?");
}

// ---- Names in the set of the terminal ----

using platform::Charset;

struct SetNameCase {
  const char *what;
  const char *set;
  std::string given;  // as the file system and the terminal have it
  std::string shown;  // code page 437
  bool exact;         // the shown name alone opens the file
};

TEST(Charset, NamesAreReadAndOpenedInTheSetOfTheTerminal) {
  const SetNameCase cases[] = {
      {"latin-1 e acute", "ISO-8859-1", "caf\xe9.txt", "caf\x82.txt", true},
      {"latin-1 n tilde, u umlaut", "ISO-8859-1", "se\xf1or\xfc", "se\xa4or\x81", true},
      {"utf-8 bytes in latin-1", "ISO-8859-1", "caf\xc3\xa9", "caf??", false},
      {"C1 byte in latin-1", "ISO-8859-1",
       "a\x9b"
       "b",
       "a?b", false},
      {"latin-9 euro", "ISO-8859-15",
       "\xa4"
       "5",
       "?5", false},
      {"latin-9 one half is oe", "ISO-8859-15", "\xbd", "?", false},
      {"ascii takes utf-8", "ASCII", "caf\xc3\xa9", "caf\x82", true},
      {"ascii, latin-1 byte", "ASCII", "caf\xe9", "caf?", false},
      {"greek pi and sigma", "ISO-8859-7", "\xf0\xd3.txt", "\xe3\xe4.txt", true},
      {"greek lambda, not in code page 437", "ISO-8859-7", "\xeb.txt", "?.txt", false},
      {"KOI8-R line at 0x80", "KOI8-R", "\x80\xa0", "?\xcd", false},
  };
  for (const SetNameCase &c : cases) {
    std::string program = "view", given = c.given;
    char *args[] = {program.data(), given.data()};
    Charset set = platform_test::use_set(c.set);
    platform::console_arguments(2, args, set);
    EXPECT_EQ(std::string(args[1]), c.shown) << c.what;
    EXPECT_EQ(platform::system_name(args[1], set), c.given) << c.what;
    std::string typed = c.shown;
    EXPECT_EQ(platform::system_name(typed.c_str(), set) == c.given, c.exact) << c.what;
  }
}

TEST(Charset, TypedNamesOpenInTheSetOfTheTerminal) {
  const SetNameCase cases[] = {
      {"e acute", "ISO-8859-1", "\xe9", "\x82", true},
      {"one half", "ISO-8859-1", "\xbd", "\xab", true},
      {"one half in latin-9 has no byte", "ISO-8859-15", "\xc2\xbd", "\xab", true},
      {"box drawing has no latin-1 byte", "ISO-8859-1", "\xe2\x95\x94", "\xc9", true},
      {"ascii", "ASCII", "\xc3\xa9", "\x82", true},
  };
  for (const SetNameCase &c : cases)
    EXPECT_EQ(platform::system_name(c.shown.c_str(), platform_test::use_set(c.set)), c.given)
        << c.what;
}

}  // namespace
