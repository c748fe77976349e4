// The console's character rules against the virtual screen.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/runtime.h"
#include "tests/support/testing.h"

using platform_test::row_text;
using platform_test::screen;

namespace {

// The fixture puts the emulated console back to its starting state before each test. The
// expectations count on that: two tests want exactly one bell, and the clrscr test reads attribute
// 0x07 in cells it never wrote.
class Console : public ::testing::Test {
 protected:
  void SetUp() override { platform_test::reset(); }
};

// Columns 11 to 20 make a row of ten. The first ten of the 13 characters fill row 5, the other
// three go to row 6, and the cursor ends at column 11 + 3 = 14.
TEST_F(Console, RunOfWindowWidthWrapsToTheNextRowsLeftEdge) {
  window(11, 5, 20, 8);
  cprintf("0123456789abc");
  EXPECT_EQ(row_text(5, 11, 20), "0123456789");
  EXPECT_EQ(row_text(6, 11, 20), "abc       ");
  EXPECT_EQ(screen().x, 14);
  EXPECT_EQ(screen().y, 6);
  EXPECT_EQ(row_text(5, 1, 10), std::string(10, ' ')) << "nothing written left of the window";
}

TEST_F(Console, ScrollingStaysInsideTheWindow) {
  // That is 1999 characters. Stopping one cell short keeps the fill itself from scrolling the
  // screen before the window is set.
  cprintf("%s", std::string(80 * 25 - 1, '#').c_str());  // fill all but the last cell
  window(5, 10, 8, 11);
  textbackground(1);
  // The window holds two rows of four, so the ten characters need a third row: "aaaa" scrolls out,
  // "bbbb" moves up to row 10 and "cc" starts the new row 11.
  cprintf("aaaabbbbcc");
  EXPECT_EQ(row_text(10, 5, 8), "bbbb");
  EXPECT_EQ(row_text(11, 5, 8), "cc  ");
  // 0x17 is background 1 in the high four bits over the default foreground 7.
  EXPECT_EQ(platform_test::attr_at(8, 11), 0x17) << "the new row is blank in the current colours";
  EXPECT_EQ(row_text(9, 4, 9), "######");
  EXPECT_EQ(row_text(12, 4, 9), "######");
  EXPECT_EQ(row_text(10, 4, 4), "#");
  EXPECT_EQ(row_text(10, 9, 9), "#");
}

TEST_F(Console, LineFeedOnTheBottomRowScrolls) {
  window(1, 1, 10, 2);
  cprintf("top\r\nmid\r\nlow");
  EXPECT_EQ(row_text(1, 1, 3), "mid");
  EXPECT_EQ(row_text(2, 1, 3), "low");
}

TEST_F(Console, InvalidWindowIsIgnoredAndOutputGoesOnInThePreviousOne) {
  window(10, 10, 20, 10);
  cprintf("ab");
  // Each entry breaks one rule: left beyond right, column 0, row 0, column 81, row 26, top below
  // bottom.
  const int invalid[][4] = {{20, 10, 10, 10}, {0, 1, 5, 5},  {1, 0, 5, 5},
                            {1, 1, 81, 5},    {1, 1, 5, 26}, {1, 5, 5, 4}};
  for (const auto &w : invalid) window(w[0], w[1], w[2], w[3]);
  // Had one of the calls moved the window or the cursor, "cd" would not land right behind "ab" in
  // columns 12 and 13.
  cprintf("cd");
  EXPECT_EQ(row_text(10, 10, 13), "abcd");
}

TEST_F(Console, BackspaceStopsAtTheLeftEdge) {
  window(5, 3, 10, 3);
  // After "ab" the cursor is at column 7. Two backspaces bring it to 5 and the third does nothing.
  // X then replaces the a, while the b stays because a backspace moves without erasing.
  cprintf("ab\b\b\bX");
  EXPECT_EQ(row_text(3, 5, 6), "Xb");
  EXPECT_EQ(screen().x, 6);
}

TEST_F(Console, BellRingsAndLeavesTheCursorAndCells) {
  window(5, 3, 10, 3);
  cprintf("ab\a");
  EXPECT_EQ(platform_test::bells(), 1);
  EXPECT_EQ(screen().x, 7);
  EXPECT_EQ(row_text(3, 5, 8), "ab  ");
}

TEST_F(Console, OneCellWindowParksTheCursor) {
  window(49, 12, 49, 12);
  EXPECT_EQ(screen().x, 49);
  EXPECT_EQ(screen().y, 12);
}

TEST_F(Console, ControlBytesOtherThanTheFourAreGlyphs) {
  window(1, 1, 80, 1);
  cprintf("\x1b[2J\t\x01\x7f\xff");
  EXPECT_EQ(row_text(1, 1, 8), "\x1b[2J\t\x01\x7f\xff");
}

TEST_F(Console, LongCprintfIsWrittenWhole) {
  std::string long_text(5000, 'x');
  long_text += "END";
  window(1, 1, 80, 25);
  // 5003 is 62 full rows of 80 and 43 characters more. The window has scrolled by then, so the
  // tail is on row 25 with END in columns 41 to 43 and the cursor at 44.
  int written = cprintf("%s", long_text.c_str());
  EXPECT_EQ(written, 5003);
  EXPECT_EQ(screen().x, 1 + 5003 % 80);
  EXPECT_EQ(row_text(25, 5003 % 80 - 2, 5003 % 80), "END");
}

// Texts and numbers come out as printf writes them, whichever way the
// format is taken apart.
TEST_F(Console, CprintfWritesWhatPrintfWould) {
  struct FormatCase {
    std::string expected;
    int written;
  };
  // The window must be set before the array, whose initialisers already write: the five calls run
  // in order and leave their 25 characters side by side on row 1.
  window(1, 1, 80, 25);
  const FormatCase cases[] = {
      {"a-5-%-b", cprintf("%s-%d-%%-%s", "a", 5, "b")},
      {"100% x", cprintf("100%% %s", "x")},
      {"[a][b].", cprintf("[%s][%s].", "a", "b")},
      {"%s", cprintf("%%s")},
      {"  7", cprintf("%3d", 7)},
  };
  std::string all;
  for (const FormatCase &c : cases) {
    EXPECT_EQ(c.written, static_cast<int>(c.expected.size())) << c.expected;
    all += c.expected;
  }
  EXPECT_EQ(row_text(1, 1, static_cast<int>(all.size())), all);
}

TEST_F(Console, ClrscrFillsTheWindowInTheCurrentColoursAndHomesTheCursor) {
  // The window leaves a border one cell wide, so the corners (1,1) and (80,25) show whether
  // clearing went past it.
  window(2, 2, 79, 24);
  textcolor(15);
  textbackground(1);
  cprintf("xyz");
  clrscr();
  EXPECT_EQ(row_text(2, 2, 4), "   ");
  EXPECT_EQ(platform_test::attr_at(2, 2), 0x1F);
  EXPECT_EQ(platform_test::attr_at(79, 24), 0x1F);
  EXPECT_EQ(platform_test::attr_at(1, 1), 0x07);
  EXPECT_EQ(platform_test::attr_at(80, 25), 0x07);
  EXPECT_EQ(screen().x, 2);
  EXPECT_EQ(screen().y, 2);
}

TEST_F(Console, ExtendedKeyLeavesItsScanCodeForTheNextRead) {
  platform_test::push_keys({0, 72, 'a'});
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), 72);
  EXPECT_EQ(getch(), 'a');
  // A fourth read finds the queue empty, so the extended key left no more than its one scan code
  // behind.
  EXPECT_THROW(getch(), platform_test::KeysExhausted);
}

TEST_F(Console, StandardOutputGoesToTheConsoleOnceTheScreenIsHeld) {
  dos::printf("before\n");
  // Text printed before the first window call reaches the output but no cell. After the call it
  // reaches both, and the bell byte also rings.
  EXPECT_EQ(row_text(1, 1, 6), "      ");
  window(1, 1, 80, 25);
  dos::printf("during\a");
  EXPECT_EQ(row_text(1, 1, 6), "during");
  EXPECT_EQ(platform_test::bells(), 1);
  EXPECT_EQ(platform_test::output(), "before\nduring\a");
}

}  // namespace
