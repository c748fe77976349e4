// The command loop: its key table, opening another file, the shell, the
// print job and the sign-off.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/printer.h"
#include "tests/support/printertest.h"
#include "viewtesting.h"

using namespace viewtesting;
using platformtest::rowtext;

namespace {

// The keys are raw codes, with an extended key as 0 and then its scan code. The expected top is
// counted from entry 22, where each case starts.
struct keycase {
  const char *name;
  std::vector<int> keys;
  int top;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const keycase &c, std::ostream *os) { *os << c.name; }

// From the second page of the 66-entry file (entries 22-43).
class KeyTable : public ViewTest, public ::testing::WithParamInterface<keycase> {};

TEST_P(KeyTable, ExtendedKeyAndCharacterOfTheSameCodeAct) {
  const keycase &c = GetParam();
  runmenu({0, pgdn});
  ASSERT_EQ(top, 22);
  runmenu(c.keys);
  EXPECT_EQ(top, c.top);
  EXPECT_EQ(bottom, c.top + 21);
  expectpage(c.top);
  EXPECT_EQ(platformtest::bells(), 0);
}

// A scan code equals the character code of a capital letter: Down is 80, which is 'P'. With 66
// entries and 22 to a page the highest top is 44, so PgDn and End both go from 22 to 44.
const keycase keycases[] = {
    {"DownKey", {0, down}, 23},    {"CapitalP", {'P'}, 23},     {"UpKey", {0, up}, 21},
    {"CapitalH", {'H'}, 21},       {"PgDnKey", {0, pgdn}, 44},  {"CapitalQ", {'Q'}, 44},
    {"PgUpKey", {0, pgup}, 0},     {"CapitalI", {'I'}, 0},      {"EndKey", {0, end}, 44},
    {"CapitalO", {'O'}, 44},       {"HomeKey", {0, home}, 0},   {"CapitalG", {'G'}, 0},
    {"LowercaseIgnored", {'p', 'h', 'q', 'g', 'o', 'i'}, 22},
    {"OtherCodesIgnored", {'a', 13, 27, ' ', 0, 82, 0, 83, 0, 77, 0, 64, 255}, 22},
};

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Codes, KeyTable, ::testing::ValuesIn(keycases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ViewTest, F1AndSemicolonOpenTheHelpPanel) {
  for (const std::vector<int> &keys : {std::vector<int>{0, f1}, std::vector<int>{';'}}) {
    // Draws the page anew so that the panel of the first pass cannot satisfy the checks of the
    // second.
    displayfile();
    runmenu(keys);
    EXPECT_EQ(rowtext(9, 12, 38), "            Key:  Function:");
    EXPECT_EQ(rowtext(18, 41, 68), "Press any key to continue...");
  }
}

TEST_F(ViewTest, DismissingHelpWithDownAlsoMovesThePage) {
  // The 0 of the Down key dismisses the panel, and its scan code 80 is then read as a command of
  // its own, moving top from 0 to 1.
  runmenu({0, f1, 0, down});
  EXPECT_EQ(top, 1);
  expectpage(1);
}

TEST_F(ViewTest, F5AndQuestionMarkSignOffWithStatusZero) {
  for (const std::vector<int> &keys : {std::vector<int>{0, pgdn, 0, f5}, std::vector<int>{'?'}}) {
    platformtest::reset();
    displayfile();
    pushcodes(keys);
    // Signing off ends the program from inside menu, so the test takes the exit status and not a
    // return value.
    EXPECT_EQ(exitstatusof([&] { menu(args); }), 0);
    expectsignoff();
  }
}

TEST_F(ViewTest, LessThanOpensThePrompt) {
  runmenu({'<'});
  EXPECT_EQ(rowtext(13, 2, 17), "\xBA File to open: ");
  // The prompt fills columns 2 to 17, and the window set for typing starts right after it: columns
  // 18 to 77 of row 13, 60 characters.
  expectwindow(18, 13, 77, 13);
}

// The count includes the descriptor that the directory iterator itself holds. It is there in each
// count, so compare two counts and do not rely on one alone.
int openfiles() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class OpenAnother : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    writefile("other.txt", numbered(30));
    runmenu({0, pgdn});
    // Taken after the page move, so the tests can tell whether the same stream is still in use.
    // Each test starts at top 22, which makes a wrong return to the first page visible.
    shown = fp;
  }
  // Only queues F2, the name and Enter. Nothing happens until the test calls runmenu, whose own
  // keys come after these.
  void pushopen(const std::string &name) {
    pushcodes({0, f2});
    platformtest::pushtext(name + "\r");
  }
  std::FILE *shown = nullptr;
};

TEST_F(OpenAnother, EmptyNameKeepsTheSameFileAtTheSamePlace) {
  pushopen("");
  runmenu({});
  EXPECT_EQ(fp, shown);
  EXPECT_EQ(numlines, 65);
  EXPECT_EQ(top, 22);
  expectpage(22);
  EXPECT_EQ(platformtest::bells(), 0);
}

TEST_F(OpenAnother, ValidNameShowsTheNewFileFromItsFirstPage) {
  // Opening one stream and closing the old one leaves the count the same; a leaked stream would
  // raise it by one.
  int before = openfiles();
  pushopen("other.txt");
  runmenu({});
  EXPECT_NE(fp, nullptr);
  EXPECT_EQ(numlines, 29);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 21);
  expectpage(0);
  EXPECT_EQ(openfiles(), before) << "the previous file's stream is closed";
}

TEST_F(OpenAnother, MissingNameShowsTheErrorInTheField) {
  pushopen("nosuch");
  runmenu({});
  // The message is 26 characters, and 34 blanks fill the rest of the 60-column field, so no typed
  // text may remain.
  EXPECT_EQ(rowtext(13, 18, 77), "Error opening file nosuch!" + times(34, ' '));
  EXPECT_EQ(rowtext(13, 2, 17), "\xBA File to open: ");
  EXPECT_EQ(fp, nullptr);
  // The loop still holds it, to restore it at an empty name.
  std::fclose(shown);
}

TEST_F(OpenAnother, MissingNameThenAKeyThenAValidOne) {
  pushopen("nosuch");
  // The 'x' only dismisses the error message and is not part of the next name.
  platformtest::pushkeys({'x'});
  platformtest::pushtext("other.txt\r");
  runmenu({0, down});
  EXPECT_EQ(numlines, 29);
  // Down moves one entry from 0. Had the old top of 22 been kept, this would not be 1.
  EXPECT_EQ(top, 1) << "the new file started from its first page";
  expectpage(1);
}

TEST_F(OpenAnother, MissingNameThenAnEmptyOneKeepsTheFileShown) {
  pushopen("nosuch");
  // After 'x' clears the message, Enter (13) alone is an empty name, which brings back the stream
  // that fp lost at the failed open.
  platformtest::pushkeys({'x', 13});
  runmenu({});
  EXPECT_EQ(fp, shown);
  EXPECT_EQ(numlines, 65);
  expectpage(22);
}

TEST_F(OpenAnother, AnEmptyOpenThenALaterOneStillClosesTheFirstStream) {
  int before = openfiles();
  // The empty open must not make the loop lose track of the first stream, or the later open would
  // leave it unclosed.
  pushopen("");
  pushopen("other.txt");
  runmenu({});
  EXPECT_EQ(numlines, 29);
  EXPECT_EQ(openfiles(), before);
}

// Keeps COMSPEC and PROMPT as they were for the rest of the run.
class Shell : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    for (const char *name : {"COMSPEC", "PROMPT"}) {
      const char *value = std::getenv(name);
      // The value is copied, as setenv may invalidate the pointer from getenv. An unset variable
      // is kept as nullopt, apart from one set to an empty string.
      saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("COMSPEC", "/opt/dos/command.com", 1);
  }
  void TearDown() override {
    // Must list the names in the same order as SetUp, because saved is matched by index.
    const char *names[] = {"COMSPEC", "PROMPT"};
    for (size_t i = 0; i < saved.size(); ++i) {
      if (saved[i]) {
        ::setenv(names[i], saved[i]->c_str(), 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
    ViewTest::TearDown();
  }
  std::vector<std::optional<std::string>> saved;
};

// The pair a run should record: the program started, and the PROMPT in force while it ran.
const std::pair<std::string, std::string> shellrun{"/opt/dos/command.com",
                                                    "Type EXIT to return to VIEW.$_$P$G"};

TEST_F(Shell, RunsComspecWithItsOwnPromptAndRestoresTheOldOne) {
  ::setenv("PROMPT", "$N$G", 1);
  dosshell();
  ASSERT_EQ(platformtest::commands().size(), 1u);
  EXPECT_EQ(platformtest::commands()[0], shellrun);
  ASSERT_NE(std::getenv("PROMPT"), nullptr);
  EXPECT_STREQ(std::getenv("PROMPT"), "$N$G");
  // The shell leaves a blank screen in attribute 0x07, with the whole screen as window and the
  // cursor at its start. Drawing the page again is left to the command loop.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(rowtext(row), times(80, ' ')) << row;
    expectattr(row, 1, 80, 0x07);
  }
  expectwindow(1, 1, 80, 25);
  expectcursor(1, 1);
}

TEST_F(Shell, AnUnsetPromptIsUnsetAgain) {
  ::unsetenv("PROMPT");
  dosshell();
  ASSERT_EQ(platformtest::commands().size(), 1u);
  EXPECT_EQ(platformtest::commands()[0], shellrun);
  // Null and not "": restoring an unset variable as an empty one would change what later programs
  // see.
  EXPECT_EQ(std::getenv("PROMPT"), nullptr);
}

TEST_F(Shell, AnEmptyPromptIsEmptyAgain) {
  ::setenv("PROMPT", "", 1);
  dosshell();
  ASSERT_EQ(platformtest::commands().size(), 1u);
  EXPECT_EQ(platformtest::commands()[0], shellrun);
  ASSERT_NE(std::getenv("PROMPT"), nullptr);
  EXPECT_STREQ(std::getenv("PROMPT"), "");
}

TEST_F(Shell, F3AndEqualsBringTheFrameAndThePageBack) {
  ::setenv("PROMPT", "$P$G", 1);
  for (const std::vector<int> &keys : {std::vector<int>{0, f3}, std::vector<int>{'='}}) {
    platformtest::reset();
    displayfile();
    runmenu({0, pgdn});
    runmenu(keys);
    ASSERT_EQ(platformtest::commands().size(), 1u);
    EXPECT_EQ(platformtest::commands()[0], shellrun);
    EXPECT_STREQ(std::getenv("PROMPT"), "$P$G");
    // dosshell leaves the screen blank, so the frame and the page at entry 22 can be here only if
    // the loop drew them again.
    expectframe();
    expectpage(22);
    EXPECT_EQ(top, 22);
  }
}

class Printing : public ViewTest {
 protected:
  void TearDown() override {
    // Released before the base class takes down its own set-up.
    printerrelease();
    ViewTest::TearDown();
  }
};

TEST_F(Printing, SendsEachEntryThenACarriageReturnThenOneFormFeed) {
  load("print.txt", "abc\n100% done\r\n%s%d\n\nno end");
  printercapture(0x90);
  platform::screen before = platformtest::screen();
  runmenu({0, f4});
  // Each entry keeps its own line feed and gets a CR after it, hence "\n\r"; the CR of the file's
  // "\r\n" is already gone from reading. "100%" and "%s%d" come out unchanged, so the text must
  // not be used as a format string.
  EXPECT_EQ(printercaptured(), "abc\n\r100% done\n\r%s%d\n\r\n\rno end\r\f");
  EXPECT_EQ(platformtest::screen().cells, before.cells) << "a ready printer leaves the screen alone";
}

TEST_F(Printing, GreaterThanPrintsToo) {
  load("print.txt", "one\n");
  printercapture(0x10);
  runmenu({'>'});
  EXPECT_EQ(printercaptured(), "one\n\r\f");
}

TEST_F(Printing, AnEmptyFileSendsOnlyTheFormFeed) {
  load("empty.txt", "");
  printercapture(0x90);
  runmenu({0, f4});
  EXPECT_EQ(printercaptured(), "\f");
}

TEST_F(Printing, TheTextOfAnEntryEndsAtAZeroByte) {
  load("zero.txt", std::string("ab\0cd\nef\n", 9));
  printercapture(0x90);
  runmenu({0, f4});
  // The first entry is "ab\0cd\n" in the file. Its line feed lies behind the zero byte, so only
  // "ab" and the added CR go out.
  EXPECT_EQ(printercaptured(), "ab\ref\n\r\f");
}

TEST_F(Printing, ANotReadyPrinterGetsNothingAndTheBoxShows) {
  printercapture(0xD0);
  runmenu({0, f4});
  EXPECT_EQ(printercaptured(), "");
  EXPECT_EQ(rowtext(12, 30, 50), "\xBA Printer not ready \xBA");

  // An extended key dismisses the box with its first code; its scan code is
  // then a command. Still nothing is sent.
  runmenu({0, pgdn});
  // The page stands at 22 here. The 0 dismisses the box and the scan code of Down moves top to 23.
  runmenu({0, f4, 0, down});
  EXPECT_EQ(printercaptured(), "");
  EXPECT_EQ(top, 23);
  expectpage(23);
}

TEST_F(Printing, ALongLineGoesOutAsItsPiecesWithoutTheScreensLineBreak) {
  load("long.txt", std::string(100, 'x') + "\n");
  printercapture(0x90);
  runmenu({0, f4});
  // The first 77 characters form an entry without a line feed, so only the CR follows them. The
  // other 23 keep the line feed of the file.
  EXPECT_EQ(printercaptured(), std::string(77, 'x') + "\r" + std::string(23, 'x') + "\n\r\f");
}

}  // namespace
