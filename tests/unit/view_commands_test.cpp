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
#include "tests/unit/viewtesting.h"

using namespace view_testing;
using platform_test::row_text;

namespace {

struct KeyCase {
  // Also becomes the end of the test's name, where GoogleTest accepts no spaces or punctuation.
  const char *name;
  std::vector<int> keys;
  int top;
};

// GoogleTest finds this through the namespace of KeyCase, so it has to stay beside the type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

// From the second page of the 66-entry file (entries 22-43).
class KeyTable : public ViewTest, public ::testing::WithParamInterface<KeyCase> {};

// The loop acts on a code whether or not a zero came before it, so a capital letter does what the
// key with that scan code does: 'P' is 80, the code of Down. Starting on the second page leaves
// room to move both ways. A page is 22 entries, so bottom is top + 21, and ignored codes must not
// ring the bell.
TEST_P(KeyTable, ExtendedKeyAndCharacterOfTheSameCodeAct) {
  const KeyCase &c = GetParam();
  run_menu({0, pgdn});
  ASSERT_EQ(top, 22);
  run_menu(c.keys);
  EXPECT_EQ(top, c.top);
  EXPECT_EQ(bottom, c.top + 21);
  expect_page(c.top);
  EXPECT_EQ(platform_test::bells(), 0);
}

// Entries run from 0 to 65, so the last full page starts at 44 (44 + 21 = 65). From 22, PgDn and
// End therefore both land on 44, and PgUp and Home both on 0.
const KeyCase key_cases[] = {
    {"DownKey", {0, down}, 23},
    {"CapitalP", {'P'}, 23},
    {"UpKey", {0, up}, 21},
    {"CapitalH", {'H'}, 21},
    {"PgDnKey", {0, pgdn}, 44},
    {"CapitalQ", {'Q'}, 44},
    {"PgUpKey", {0, pgup}, 0},
    {"CapitalI", {'I'}, 0},
    {"EndKey", {0, end}, 44},
    {"CapitalO", {'O'}, 44},
    {"HomeKey", {0, home}, 0},
    {"CapitalG", {'G'}, 0},
    {"LowercaseIgnored", {'p', 'h', 'q', 'g', 'o', 'i'}, 22},
    {"OtherCodesIgnored", {'a', 13, 27, ' ', 0, 82, 0, 83, 0, 77, 0, 64, 255}, 22},
};

INSTANTIATE_TEST_SUITE_P(Codes, KeyTable, ::testing::ValuesIn(key_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ';' is 59, the scan code of F1.
TEST_F(ViewTest, F1AndSemicolonOpenTheHelpPanel) {
  for (const std::vector<int> &keys : {std::vector<int>{0, f1}, std::vector<int>{';'}}) {
    displayfile();
    run_menu(keys);
    EXPECT_EQ(row_text(9, 12, 38), "            Key:  Function:");
    EXPECT_EQ(row_text(18, 41, 68), "Press any key to continue...");
  }
}

TEST_F(ViewTest, DismissingHelpWithDownAlsoMovesThePage) {
  // Closing the panel takes a single code, the zero that begins the Down key. The 80 after it is
  // left for the loop, which moves the page from 0 to 1.
  run_menu({0, f1, 0, down});
  EXPECT_EQ(top, 1);
  expect_page(1);
}

TEST_F(ViewTest, F5AndQuestionMarkSignOffWithStatusZero) {
  for (const std::vector<int> &keys : {std::vector<int>{0, pgdn, 0, f5}, std::vector<int>{'?'}}) {
    platform_test::reset();
    displayfile();
    push_codes(keys);
    // The sign-off ends the program, so menu runs inside exit_status_of, which gives the status
    // back to the test. '?' is 63, the scan code of F5.
    EXPECT_EQ(exit_status_of([&] { menu(args); }), 0);
    expect_sign_off();
  }
}

TEST_F(ViewTest, LessThanOpensThePrompt) {
  run_menu({'<'});
  EXPECT_EQ(row_text(13, 2, 17), "\xBA File to open: ");
  // The window shrinks to the 60 cells after the prompt, columns 18 to 77 of row 13, which is the
  // field the name is typed in.
  expect_window(18, 13, 77, 13);
}

// The count includes the descriptor the directory walk itself holds, so the number means something
// only when compared with another call's.
int open_files() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// Each test starts on the second page with `shown` holding the stream on display. That tells
// whether a later fp is the same stream or a new one.
class OpenAnother : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    write_file("other.txt", numbered(30));
    run_menu({0, pgdn});
    shown = fp;
  }
  // Queues F2, the name and Enter; nothing is opened until the test calls run_menu.
  void push_open(const std::string &name) {
    push_codes({0, f2});
    platform_test::push_text(name + "\r");
  }
  std::FILE *shown = nullptr;
};

TEST_F(OpenAnother, EmptyNameKeepsTheSameFileAtTheSamePlace) {
  push_open("");
  run_menu({});
  EXPECT_EQ(fp, shown);
  // numlines is one less than the number of entries, so 65 stands for the 66-entry file.
  EXPECT_EQ(numlines, 65);
  EXPECT_EQ(top, 22);
  expect_page(22);
  EXPECT_EQ(platform_test::bells(), 0);
}

TEST_F(OpenAnother, ValidNameShowsTheNewFileFromItsFirstPage) {
  // Taken while the first file is open. Swapping one stream for another leaves the count as it
  // was, and a stream left open would add one.
  int before = open_files();
  push_open("other.txt");
  run_menu({});
  EXPECT_NE(fp, nullptr);
  EXPECT_EQ(numlines, 29);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 21);
  expect_page(0);
  EXPECT_EQ(open_files(), before) << "the previous file's stream is closed";
}

TEST_F(OpenAnother, MissingNameShowsTheErrorInTheField) {
  push_open("nosuch");
  run_menu({});
  // The message is 26 characters and the 34 blanks fill the rest of the 60-cell field, so no part
  // of the typed name may remain.
  EXPECT_EQ(row_text(13, 18, 77), "Error opening file nosuch!" + times(34, ' '));
  EXPECT_EQ(row_text(13, 2, 17), "\xBA File to open: ");
  EXPECT_EQ(fp, nullptr);
  // The loop still holds it, to restore it at an empty name.
  std::fclose(shown);
}

TEST_F(OpenAnother, MissingNameThenAKeyThenAValidOne) {
  push_open("nosuch");
  // This key only dismisses the message. Were it kept as typed text, the name would become
  // "xother.txt", which does not exist.
  platform_test::push_keys({'x'});
  platform_test::push_text("other.txt\r");
  run_menu({0, down});
  EXPECT_EQ(numlines, 29);
  EXPECT_EQ(top, 1) << "the new file started from its first page";
  expect_page(1);
}

TEST_F(OpenAnother, MissingNameThenAnEmptyOneKeepsTheFileShown) {
  push_open("nosuch");
  // The 'x' dismisses the message and 13 is Enter on an empty field. By then fp is null, so the
  // loop has to bring back the stream it held.
  platform_test::push_keys({'x', 13});
  run_menu({});
  EXPECT_EQ(fp, shown);
  EXPECT_EQ(numlines, 65);
  expect_page(22);
}

// The empty name puts the first stream back in use, and the next open must still close it. If the
// loop lost track of it, one more descriptor would be open at the end.
TEST_F(OpenAnother, AnEmptyOpenThenALaterOneStillClosesTheFirstStream) {
  int before = open_files();
  push_open("");
  push_open("other.txt");
  run_menu({});
  EXPECT_EQ(numlines, 29);
  EXPECT_EQ(open_files(), before);
}

// Keeps COMSPEC and PROMPT as they were for the rest of the run.
class Shell : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    for (const char *name : {"COMSPEC", "PROMPT"}) {
      const char *value = std::getenv(name);
      saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("COMSPEC", "/opt/dos/command.com", 1);
  }
  void TearDown() override {
    // The same names in the same order as in SetUp, because saved[i] is matched to its variable by
    // position alone.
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
  // nullopt marks a variable that was not set, which differs from one set to an empty string. The
  // values are copies, since a later setenv may invalidate what getenv returned.
  std::vector<std::optional<std::string>> saved;
};

// What a recorded command has to equal: the path from COMSPEC and the prompt the shell runs with.
const std::pair<std::string, std::string> shell_run{"/opt/dos/command.com",
                                                    "Type EXIT to return to VIEW.$_$P$G"};

TEST_F(Shell, RunsComspecWithItsOwnPromptAndRestoresTheOldOne) {
  ::setenv("PROMPT", "$N$G", 1);
  dosshell();
  ASSERT_EQ(platform_test::commands().size(), 1u);
  EXPECT_EQ(platform_test::commands()[0], shell_run);
  ASSERT_NE(std::getenv("PROMPT"), nullptr);
  EXPECT_STREQ(std::getenv("PROMPT"), "$N$G");
  // After the shell the screen is blank in attribute 0x07 and the window is full size again.
  // Drawing the viewer's frame is left to the command loop.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(row_text(row), times(80, ' ')) << row;
    expect_attr(row, 1, 80, 0x07);
  }
  expect_window(1, 1, 80, 25);
  expect_cursor(1, 1);
}

// getenv tells an unset variable (null) from an empty one (""), so dosshell has to remember which
// it found. The next test covers the empty one.
TEST_F(Shell, AnUnsetPromptIsUnsetAgain) {
  ::unsetenv("PROMPT");
  dosshell();
  ASSERT_EQ(platform_test::commands().size(), 1u);
  EXPECT_EQ(platform_test::commands()[0], shell_run);
  EXPECT_EQ(std::getenv("PROMPT"), nullptr);
}

TEST_F(Shell, AnEmptyPromptIsEmptyAgain) {
  ::setenv("PROMPT", "", 1);
  dosshell();
  ASSERT_EQ(platform_test::commands().size(), 1u);
  EXPECT_EQ(platform_test::commands()[0], shell_run);
  ASSERT_NE(std::getenv("PROMPT"), nullptr);
  EXPECT_STREQ(std::getenv("PROMPT"), "");
}

TEST_F(Shell, F3AndEqualsBringTheFrameAndThePageBack) {
  ::setenv("PROMPT", "$P$G", 1);
  for (const std::vector<int> &keys : {std::vector<int>{0, f3}, std::vector<int>{'='}}) {
    // Both rounds must start anew. Otherwise PgDn would go on from 22 to 44, and the second round
    // would find two commands recorded. '=' is 61, the scan code of F3.
    platform_test::reset();
    displayfile();
    run_menu({0, pgdn});
    run_menu(keys);
    ASSERT_EQ(platform_test::commands().size(), 1u);
    EXPECT_EQ(platform_test::commands()[0], shell_run);
    EXPECT_STREQ(std::getenv("PROMPT"), "$P$G");
    expect_frame();
    expect_page(22);
    EXPECT_EQ(top, 22);
  }
}

class Printing : public ViewTest {
 protected:
  // Runs even when an assertion ended the test early, so a captured printer does not carry over
  // into the next one.
  void TearDown() override {
    printer_release();
    ViewTest::TearDown();
  }
};

TEST_F(Printing, SendsEachEntryThenACarriageReturnThenOneFormFeed) {
  // The percent signs would come out changed if an entry were used as a format string. The last
  // entry has no line feed, so just the carriage return and the form feed follow it.
  load("print.txt", "abc\n100% done\r\n%s%d\n\nno end");
  printer_capture(0x90);
  platform::Screen before = platform_test::screen();
  run_menu({0, f4});
  EXPECT_EQ(printer_captured(), "abc\n\r100% done\n\r%s%d\n\r\n\rno end\r\f");
  EXPECT_EQ(platform_test::screen().cells, before.cells)
      << "a ready printer leaves the screen alone";
}

TEST_F(Printing, GreaterThanPrintsToo) {
  load("print.txt", "one\n");
  printer_capture(0x10);
  // '>' is 62, the scan code of F4.
  run_menu({'>'});
  EXPECT_EQ(printer_captured(), "one\n\r\f");
}

TEST_F(Printing, AnEmptyFileSendsOnlyTheFormFeed) {
  load("empty.txt", "");
  printer_capture(0x90);
  run_menu({0, f4});
  EXPECT_EQ(printer_captured(), "\f");
}

TEST_F(Printing, TheTextOfAnEntryEndsAtAZeroByte) {
  // The length of 9 keeps the zero byte in the data. Of the first entry only "ab" is sent; "cd"
  // and its line feed are lost, and the next entry goes out whole.
  load("zero.txt", std::string("ab\0cd\nef\n", 9));
  printer_capture(0x90);
  run_menu({0, f4});
  EXPECT_EQ(printer_captured(), "ab\ref\n\r\f");
}

TEST_F(Printing, ANotReadyPrinterGetsNothingAndTheBoxShows) {
  printer_capture(0xD0);
  run_menu({0, f4});
  EXPECT_EQ(printer_captured(), "");
  EXPECT_EQ(row_text(12, 30, 50), "\xBA Printer not ready \xBA");

  // An extended key dismisses the box with its first code; its scan code is
  // then a command. Still nothing is sent.
  run_menu({0, pgdn});
  run_menu({0, f4, 0, down});
  EXPECT_EQ(printer_captured(), "");
  // PgDn had moved to 22, and the 80 left over from the Down key adds one.
  EXPECT_EQ(top, 23);
  expect_page(23);
}

TEST_F(Printing, ALongLineGoesOutAsItsPiecesWithoutTheScreensLineBreak) {
  load("long.txt", std::string(100, 'x') + "\n");
  printer_capture(0x90);
  run_menu({0, f4});
  // 77 + 23 = 100. The first piece has no line feed of its own in the file, so only a carriage
  // return follows it.
  EXPECT_EQ(printer_captured(), std::string(77, 'x') + "\r" + std::string(23, 'x') + "\n\r\f");
}

}  // namespace
