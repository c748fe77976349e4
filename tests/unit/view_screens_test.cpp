// The viewer's screens cell for cell, the prompt's line input, and start-up
// with each kind of command line.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/unit/viewtesting.h"

using namespace view_testing;
using platform_test::attr_at;
using platform_test::row_text;
using platform_test::screen;

namespace {

// The prompt panel over the page: rows 12-14 of columns 2-79.
void expect_prompt_panel(const std::string &field) {
  // Code page 437 double-line frame: 76 bars and two corners span the 78 columns from 2 to 79.
  EXPECT_EQ(row_text(12, 2, 79), '\xC9' + times(76, '\xCD') + '\xBB');
  // The label ends in column 17, so `field` must be exactly 60 characters, columns 18 to 77, for
  // the right border to land in column 79.
  EXPECT_EQ(row_text(13, 2, 79), "\xBA File to open: " + field + " \xBA");
  EXPECT_EQ(row_text(14, 2, 79), '\xC8' + times(76, '\xCD') + '\xBC');
  for (int row = 12; row <= 14; ++row) expect_attr(row, 2, 79, red_frame);
}

// The unused input field: 60 shaded cells, which typed characters replace one by one.
const std::string empty_field = times(60, '\xB0');

// What `run` returns where permissions bind: run as it is, or, as root
// (who reads every file), in a child that has become the user nobody.
std::string unprivileged(const std::function<std::string()> &run) {
  // Without root the permission bits already apply, so no child is needed.
  if (::geteuid() != 0) return run();
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    // Looked up by name, with 65534, the usual id of nobody on Linux, as the fallback.
    const struct passwd *nobody = ::getpwnam("nobody");
    uid_t uid = nobody ? nobody->pw_uid : 65534;
    gid_t gid = nobody ? nobody->pw_gid : 65534;
    // The scratch directory is root's own; nobody needs to enter it.
    bool dropped = ::chmod(".", 0711) == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 &&
                   ::setuid(uid) == 0 && ::setuid(0) != 0;
    // Groups and group id are dropped before the user id, because afterwards the process has no
    // right to change them. The last setuid(0) has to fail, which proves that root cannot be
    // regained.
    std::string text = dropped ? run() : "root could not become nobody";
    // The returned text is all that reaches the parent; assertion failures recorded in the child
    // stay there. _exit keeps the child from going on through the remaining tests or flushing
    // output buffers it inherited.
    ssize_t written = ::write(result[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(result[1]);
  // The parent's write end is closed by now, since otherwise the loop below would wait forever for
  // end of file. Reading comes before waiting, so a child with more text than the pipe holds
  // cannot block.
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(result[0]);
  int status = 0;
  // A failed fork ends up here as well: with no writer left, the loop above read nothing.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return "the unprivileged child failed";
  return text;
}

TEST_F(ViewTest, FrameLeavesTheBlankBluePageSelected) {
  drawviewscreen();
  expect_frame();
  // Together with the three blanks that expect_frame adds, this fills the 80 columns of the bottom
  // row.
  EXPECT_EQ(keyline.size(), 77u);
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(row_text(row, 2, 79), times(78, ' ')) << row;
    expect_attr(row, 2, 79, blue_page);
  }
  // 78 columns by 23 rows: the 22 lines of a page and one spare row.
  expect_window(2, 2, 79, 24);
  expect_cursor(2, 2);
  EXPECT_EQ(screen().attr, blue_page);
}

TEST_F(ViewTest, PromptPanelCoversThePageAndSelectsTheInputField) {
  drawviewscreen();
  displayfile();
  drawopenscreen();
  expect_prompt_panel(empty_field);
  // Page row n is screen row n + 1 and shows entry n - 1, so rows 10 and 14 are the page's
  // neighbours just above and below the panel.
  EXPECT_EQ(page_row(10), "line 9");
  EXPECT_EQ(page_row(14), "line 13") << "row 15 is left as it was";
  EXPECT_EQ(attr_at(2, 15), blue_page);
  EXPECT_EQ(row_text(13, 1, 1), "\xB1") << "the frame beside the panel stays";
  // The window is the field alone, one row of 60 columns, so input cannot reach the border or the
  // label.
  expect_window(18, 13, 77, 13);
  expect_cursor(18, 13);
  EXPECT_EQ(screen().attr, red_frame);
}

TEST_F(ViewTest, HelpPanelWaitsOverThePage) {
  drawviewscreen();
  displayfile();
  // No key is scripted, so the wait for one throws and leaves the panel on the screen to be
  // examined.
  EXPECT_THROW(helpscreen(), platform_test::KeysExhausted);
  const std::string border = '\xBA' + times(58, ' ') + '\xBA';
  // Pads a text to the 58 columns between the borders, so each comparison also covers the blanks
  // after it.
  auto inside = [](const std::string &text) {
    return '\xBA' + text + times(58 - static_cast<int>(text.size()), ' ') + '\xBA';
  };
  EXPECT_EQ(row_text(7, 11, 70), '\xC9' + times(58, '\xCD') + '\xBB');
  EXPECT_EQ(row_text(8, 11, 70), border);
  EXPECT_EQ(row_text(9, 11, 70), inside("            Key:  Function:"));
  EXPECT_EQ(row_text(10, 11, 70),
            inside(times(12, ' ') + times(4, '\xC4') + "  " + times(28, '\xC4')));
  EXPECT_EQ(row_text(11, 11, 70), inside("            Home  Displays beginning of file"));
  EXPECT_EQ(row_text(12, 11, 70), inside("             End  Displays end of file"));
  EXPECT_EQ(row_text(13, 11, 70), inside("            PgUp  Moves display back a page"));
  EXPECT_EQ(row_text(14, 11, 70), inside("            PgDn  Moves display forward a page"));
  EXPECT_EQ(row_text(15, 11, 70), inside("              Up  Moves display back a line"));
  EXPECT_EQ(row_text(16, 11, 70), inside("            Down  Moves display forward a line"));
  EXPECT_EQ(row_text(17, 11, 70), border);
  EXPECT_EQ(row_text(18, 41, 68), "Press any key to continue...");
  EXPECT_EQ(row_text(18, 11, 70), inside(times(29, ' ') + "Press any key to continue..."));
  EXPECT_EQ(row_text(19, 11, 70), '\xC8' + times(58, '\xCD') + '\xBC');
  for (int row = 7; row <= 19; ++row) expect_attr(row, 11, 70, red_frame);
  EXPECT_EQ(page_row(19), "line 18") << "row 20 is left as it was";
  EXPECT_EQ(row_text(9, 2, 10), "line 7   ") << "the page beside the panel stays";
  expect_window(12, 8, 69, 18);
  // The prompt ends in column 68, so the cursor rests on the one blank before the border.
  expect_cursor(69, 18);
}

TEST_F(ViewTest, HelpPanelGoesAtAKeyAndThePageComesBack) {
  // Moves off the first page, so that a redraw from the start of the file would be noticed.
  run_menu({0, pgdn});
  platform_test::push_keys({'x'});
  helpscreen();
  expect_page(22);
  EXPECT_EQ(top, 22);
  // Exactly one key was taken to dismiss the panel.
  EXPECT_EQ(platform_test::keys_left(), 0);
}

TEST_F(ViewTest, NotReadyBoxParksTheCursorInsideItsBorder) {
  drawviewscreen();
  displayfile();
  EXPECT_THROW(testprint(0x08), platform_test::KeysExhausted);
  EXPECT_EQ(row_text(11, 30, 50), '\xC9' + times(19, '\xCD') + '\xBB');
  EXPECT_EQ(row_text(12, 30, 50), "\xBA Printer not ready \xBA");
  EXPECT_EQ(row_text(13, 30, 50), '\xC8' + times(19, '\xCD') + '\xBC');
  for (int row = 11; row <= 13; ++row) expect_attr(row, 30, 50, red_frame);
  EXPECT_EQ(page_row(13), "line 12") << "row 14 is left as it was";
  EXPECT_EQ(row_text(12, 2, 29), "line 10" + times(21, ' '));
  EXPECT_EQ(attr_at(51, 12), blue_page);
  // A window of one cell, the blank between the text and the right border.
  expect_window(49, 12, 49, 12);
  expect_cursor(49, 12);
}

// A printer status byte and whether testprint should accept it. By the cases, each of the bits
// 0x01, 0x08, 0x20 and 0x40 alone means not ready, while 0x02, 0x04, 0x10 and 0x80 do not matter:
// 0x86 passes, but 0xD0 fails because it contains 0x40.
struct ReadinessCase {
  int status;
  bool ready;
};

void PrintTo(const ReadinessCase &c, std::ostream *os) { *os << "status " << c.status; }

class Readiness : public ViewTest, public ::testing::WithParamInterface<ReadinessCase> {};

TEST_P(Readiness, OnlyTimeOutErrorPaperAndAcknowledgeMeanNotReady) {
  const ReadinessCase &c = GetParam();
  run_menu({0, pgdn});
  platform_test::push_keys({'k'});
  EXPECT_EQ(testprint(c.status), c.ready ? 1 : 0);
  // One key is scripted either way: a ready printer leaves it unread, and the box uses it up.
  EXPECT_EQ(platform_test::keys_left(), c.ready ? 1 : 0) << "the box waits for one key";
  expect_page(22);
  EXPECT_EQ(top, 22);
}

INSTANTIATE_TEST_SUITE_P(Status, Readiness,
                         ::testing::Values(ReadinessCase{0x90, true}, ReadinessCase{0x10, true},
                                           ReadinessCase{0x00, true}, ReadinessCase{0x86, true},
                                           ReadinessCase{0xD0, false}, ReadinessCase{0x08, false},
                                           ReadinessCase{0x01, false}, ReadinessCase{0x20, false},
                                           ReadinessCase{0x40, false}, ReadinessCase{0xFF, false}),
                         [](const auto &info) {
                           // The number is decimal, so 0x90 gives Status144.
                           return "Status" + std::to_string(info.param.status);
                         });

// The line input of the prompt, typed into the panel's field.
class LineInput : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The order matters: the frame drawing selects the page window, and the panel must come last
    // to leave the input field selected.
    drawviewscreen();
    drawopenscreen();
    // The capacity for cgets counts the closing zero, so 59 characters fit. The call puts the
    // length in buffer[1] and the text from buffer[2] on, hence 62 bytes in all.
    buffer[0] = 60;
  }
  std::string field() { return row_text(13, 18, 77); }
  char buffer[62] = {};
};

TEST_F(LineInput, TakesFiftyNineCharactersAndNeitherShowsNorStoresMore) {
  std::string typed;
  for (int i = 0; i < 65; ++i) typed += static_cast<char>('A' + i % 26);
  // 65 characters against a limit of 59: the last six must be read and dropped, and the Enter
  // after them still ends the input.
  platform_test::push_text(typed + "\r");
  char *text = cgets(buffer);
  EXPECT_EQ(text, buffer + 2);
  EXPECT_EQ(std::string(text), typed.substr(0, 59));
  EXPECT_EQ(buffer[1], 59);
  EXPECT_EQ(field(), typed.substr(0, 59) + "\xB0");
  expect_prompt_panel(typed.substr(0, 59) + "\xB0");
  EXPECT_EQ(platform_test::keys_left(), 0);
}

TEST_F(LineInput, ErasingAtTheCapLetsOneMoreCharacterIn) {
  platform_test::push_text(times(59, 'x'));
  // Backspace frees one place, `y` takes it and `z` is refused again.
  platform_test::push_keys({8, 'y', 'z', 13});
  EXPECT_EQ(std::string(cgets(buffer)), times(58, 'x') + "y");
  EXPECT_EQ(field(), times(58, 'x') + "y\xB0");
}

TEST_F(LineInput, BackspaceAndLeftEraseOnScreenAndInTheBuffer) {
  platform_test::push_text("abc");
  // The line goes abc, ab, abd, ab, a, ae. Left erases just as backspace does.
  platform_test::push_keys({8, 'd', 0, left, 0, left, 'e', 13});
  EXPECT_EQ(std::string(cgets(buffer)), "ae");
  EXPECT_EQ(buffer[1], 2);
  // The third cell was used and then erased, so it is a blank, while the 57 untouched cells keep
  // their shading.
  EXPECT_EQ(field(), "ae " + times(57, '\xB0'));
  expect_cursor(20, 13);
}

TEST_F(LineInput, ErasingAnEmptyLineDoesNothing) {
  platform_test::push_keys({8, 0, left, 'x', 13});
  EXPECT_EQ(std::string(cgets(buffer)), "x");
  EXPECT_EQ(field(), "x" + times(59, '\xB0'));
  // The label to the left of the field would be damaged if erasing moved past the start of the
  // line.
  EXPECT_EQ(row_text(13, 3, 17), " File to open: ");
}

TEST_F(LineInput, OtherExtendedKeysAreIgnoredWithTheirSecondCode) {
  // The second codes include 13, 8 and 0, which on their own would mean Enter, backspace and the
  // start of another extended key. Each pair must be skipped as a whole.
  platform_test::push_keys({'a', 0, up, 0, 13, 0, 8, 0, f1, 0, 0, 'b', 13});
  EXPECT_EQ(std::string(cgets(buffer)), "ab");
  EXPECT_EQ(buffer[1], 2);
  EXPECT_EQ(field(), "ab" + times(58, '\xB0'));
  EXPECT_EQ(platform_test::keys_left(), 0);
}

TEST_F(LineInput, EnterAloneGivesAnEmptyText) {
  // A leftover byte, so that the empty result proves the closing zero was written.
  buffer[2] = 'q';
  platform_test::push_keys({13, 'z'});
  char *text = cgets(buffer);
  EXPECT_EQ(text, buffer + 2);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(buffer[1], 0);
  // The `z` behind Enter stays unread for whoever asks next.
  EXPECT_EQ(platform_test::keys_left(), 1);
  EXPECT_EQ(field(), empty_field);
}

// Start-up through viewmain, with a command line of its own.
class Startup : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The base SetUp has already opened and shown a file; closing it and resetting the platform
    // lets viewmain begin without either.
    close_file();
    platform_test::reset();
    write_file("shown.txt", numbered(50));
  }
  // Runs start-up with this command line until the keys run out.
  void start(int numargs, const std::string &name) {
    // `argument` is a member because `argv` points into its storage. The pointer is taken after
    // the assignment, which may move the text.
    argument = name;
    argv[1] = numargs > 1 ? argument.data() : nullptr;
    EXPECT_THROW(viewmain(numargs, argv), platform_test::KeysExhausted);
  }
  std::string argument;
  char *argv[3] = {progname, nullptr, nullptr};
};

TEST_F(Startup, WithAnExistingFileShowsItsFirstPageWithoutAPrompt) {
  start(2, "shown.txt");
  expect_frame();
  EXPECT_EQ(numlines, 49);
  expect_page(0);
  // Row 13 is where the prompt would have written its label.
  EXPECT_EQ(row_text(13).find("File to open"), std::string::npos);
  ASSERT_NE(fp, nullptr);
}

TEST_F(Startup, WithAMissingFileShowsTheErrorThenTheEmptyPrompt) {
  start(2, "missing.txt");
  expect_frame();
  const std::string message = "Error opening file missing.txt!";
  // The message fills the prompt's 60-column field, and its rest must be blank, not shaded.
  EXPECT_EQ(row_text(13, 18, 77), message + times(60 - static_cast<int>(message.size()), ' '));
  expect_attr(13, 18, 77, red_frame);
  EXPECT_EQ(fp, nullptr);

  // The first run stopped at the message for want of a key. This one supplies a key, which clears
  // the message and brings up the empty prompt.
  platform_test::reset();
  platform_test::push_keys({'x'});
  start(2, "missing.txt");
  expect_prompt_panel(empty_field);
  expect_window(18, 13, 77, 13);
  expect_cursor(18, 13);
}

TEST_F(Startup, ADirectoryCannotBeOpened) {
  // On Linux a plain fopen for reading succeeds on a directory, so the refusal has to be tested
  // separately.
  ASSERT_EQ(::mkdir("adir", 0755), 0);
  start(2, "adir");
  EXPECT_EQ(row_text(13, 18, 48), "Error opening file adir!       ");
}

TEST_F(Startup, AnUnreadableFileCannotBeOpened) {
  write_file("locked.txt", "secret\n");
  ASSERT_EQ(::chmod("locked.txt", 0), 0);
  // For root this runs in the child, whose screen the parent cannot see; the row is therefore
  // returned as text.
  EXPECT_EQ(unprivileged([&] {
              start(2, "locked.txt");
              return row_text(13, 18, 43);
            }),
            "Error opening file locked.");
}

TEST_F(Startup, WithoutAnArgumentShowsTheFrameAnEmptyPageAndThePrompt) {
  start(1, "");
  expect_frame();
  for (int row = 1; row <= 23; ++row) {
    // Page rows 11 to 13 are screen rows 12 to 14, which the panel covers.
    if (row >= 11 && row <= 13) continue;  // under the panel
    EXPECT_EQ(page_row(row), "") << row;
    expect_attr(row + 1, 2, 79, blue_page);
  }
  expect_prompt_panel(empty_field);
  expect_cursor(18, 13);
}

TEST_F(Startup, ANameTypedAtThePromptIsOpened) {
  // The first name fails, `x` dismisses the error, and the prompt that returns takes the second
  // name.
  platform_test::push_text("nothere\r");
  platform_test::push_keys({'x'});
  platform_test::push_text("shown.txt\r");
  start(1, "");
  EXPECT_EQ(numlines, 49);
  expect_page(0);
  expect_frame();
}

TEST_F(Startup, AnEmptyArgumentAsksWhetherToExit) {
  start(2, "");
  EXPECT_EQ(row_text(13, 18, 77), "Exit? (y/N): " + times(47, ' '));
  expect_attr(13, 18, 77, red_frame);
  EXPECT_EQ(row_text(12, 2, 2), "\xC9");
  // The question is 13 characters long, so the cursor stands at 18 + 13.
  expect_cursor(31, 13);
}

TEST_F(Startup, YesAtTheExitQuestionSignsOff) {
  for (int answer : {'y', 'Y'}) {
    platform_test::reset();
    platform_test::push_keys({answer});
    argument.clear();
    argv[1] = argument.data();
    // Called directly and not through start, which expects the keys to run out; here the program
    // must end by itself with status 0.
    EXPECT_EQ(exit_status_of([&] { viewmain(2, argv); }), 0);
    expect_sign_off();
  }
}

TEST_F(Startup, AnyOtherAnswerBringsThePromptBack) {
  // Enter and a bare 0 count as no, like any other key that is not y or Y. The braces make each
  // element an int, so that the type of the list can be deduced.
  for (int answer : {int{'n'}, 13, 0, int{'x'}}) {
    platform_test::reset();
    platform_test::push_keys({answer});
    start(2, "");
    expect_prompt_panel(empty_field);
    expect_cursor(18, 13);
  }
}

// A control byte in a name shows as its code page 437 glyph (CR as a note,
// LF as an inverse circle, BS as an inverse bullet): as a control it would
// move the cursor over the message, or ring the bell, and hide which name
// it was. The reading notice shows the name the same way.
TEST_F(Startup, ControlBytesInANameShowAsTheirGlyphs) {
  for (char byte : {'\r', '\n', '\b', '\a', '\x1b', '\t', '\x7f'}) {
    const std::string name = std::string("ab") + byte + "cd";
    const std::string message = "Error opening file " + name + "!";
    platform_test::reset();
    start(2, name);
    EXPECT_EQ(row_text(13, 18, 77), message + times(60 - static_cast<int>(message.size()), ' '))
        << int(byte);
    // The cursor has advanced one cell for each byte, the control byte included.
    expect_cursor(18 + static_cast<int>(message.size()), 13);
    EXPECT_EQ(platform_test::bells(), 0) << int(byte);
    readingnotice(name.c_str());
    EXPECT_EQ(page_row(1), "Reading " + name + "...") << int(byte);
    EXPECT_EQ(page_row(2), "") << int(byte);
    EXPECT_EQ(platform_test::bells(), 0) << int(byte);
  }
}

TEST_F(Startup, AMessageLongerThanTheFieldShowsOnlyItsLastPart) {
  const std::string name = times(45, 'n') + "TAIL";
  const std::string message = "Error opening file " + name + "!";
  ASSERT_GT(message.size(), 60u);
  start(2, name);
  // The message has 19 + 49 + 1 = 69 characters. The first 60 fill the field and scroll away,
  // leaving the nine characters "nnnnTAIL!" and 51 blanks.
  EXPECT_EQ(row_text(13, 18, 77),
            message.substr(60) + times(120 - static_cast<int>(message.size()), ' '));
  EXPECT_EQ(row_text(12, 2, 79), '\xC9' + times(76, '\xCD') + '\xBB') << "the field scrolls alone";
  EXPECT_EQ(row_text(14, 2, 79), '\xC8' + times(76, '\xCD') + '\xBC');
}

TEST_F(Startup, ANameWithPercentAndEscapeIsShownAsTyped) {
  // Used as a format string, the name would have its percent signs expanded; sent to a terminal,
  // its escape sequence would clear the screen. Neither may happen.
  const std::string name = "100%s%d\x1b[2J";
  start(2, name);
  const std::string message = "Error opening file " + name + "!";
  EXPECT_EQ(row_text(13, 18, 77), message + times(60 - static_cast<int>(message.size()), ' '));
}

}  // namespace
