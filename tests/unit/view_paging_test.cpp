// The line table and the page: reading files into entries, and the page
// moves of the command loop, with the bell at the ends of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/viewtesting.h"

using namespace view_testing;
using platform_test::bells;
using platform_test::row_text;

namespace {

// One scripted session: a file of `entries` numbered lines is loaded, `keys` go through the
// command loop, and the remaining fields are compared with what it leaves behind. An extended key
// takes two elements, 0 and then its scan code. `top` and `bottom` are zero-based entry indexes,
// and `bottom` is `top` + 21 even when the file is shorter than a page.
struct PagingCase {
  const char *name;
  int entries;
  std::vector<int> keys;
  int top;
  int bottom;
  int bells;
  const char *first_row;  // page row 1 afterwards
  const char *last_row;   // page row 22 afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PagingCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const PagingCase &c, std::ostream *os) { *os << c.name; }

class Paging : public ViewTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(Paging, ShowsTheRightPageAndRingsOnlyAtTheEnds) {
  const PagingCase &c = GetParam();
  // Replaces the 66-line file that SetUp loaded and brings up the first page of the new one.
  load("paged.txt", numbered(c.entries));
  // The loop ends by running out of keys, which run_menu expects; every listed key has therefore
  // been read before the checks begin.
  run_menu(c.keys);
  EXPECT_EQ(top, c.top);
  EXPECT_EQ(bottom, c.bottom);
  // The count runs from the reset in SetUp, so a bell during loading would fail the case too.
  EXPECT_EQ(bells(), c.bells);
  EXPECT_EQ(page_row(1), c.first_row);
  EXPECT_EQ(page_row(22), c.last_row);
  // Checks the rows between the two literal ones, and that the 23rd row of the page area is still
  // blank.
  expect_page(c.top);
  // Opposite corners of the page area, to catch a move that leaves the wrong colours behind.
  EXPECT_EQ(platform_test::attr_at(2, 2), 0x1F);
  EXPECT_EQ(platform_test::attr_at(79, 24), 0x1F);
}

// A file longer than a page has its last `top` at entries - 22: 21 for 43 lines, 22 for 44, 44 for
// 66. PgDn moves 22 lines but stops there: from 24 in a 66-line file it lands on 44, not 46,
// without a bell, and rings if pressed again. Home does not ring. End rings when the whole file
// fits on one page, yet not when repeated on the last page of a longer file.
const PagingCase paging_cases[] = {
    {"EmptyDown", 0, {0, down}, 0, 21, 1, "", ""},
    {"EmptyEveryMove", 0, {0, up, 0, down, 0, pgup, 0, pgdn, 0, end}, 0, 21, 5, "", ""},
    {"EmptyHome", 0, {0, home}, 0, 21, 0, "", ""},
    {"OnePageEveryMove",
     22,
     {0, up, 0, down, 0, pgup, 0, pgdn, 0, end},
     0,
     21,
     5,
     "line 0",
     "line 21"},
    {"OnePageHome", 22, {0, home}, 0, 21, 0, "line 0", "line 21"},
    {"TwentyThreeDown", 23, {0, down}, 1, 22, 0, "line 1", "line 22"},
    {"TwentyThreeDownTwice", 23, {0, down, 0, down}, 1, 22, 1, "line 1", "line 22"},
    {"TwentyThreeDownUp", 23, {0, down, 0, up}, 0, 21, 0, "line 0", "line 21"},
    {"TwentyThreeUpAtTop", 23, {0, up}, 0, 21, 1, "line 0", "line 21"},
    {"TwentyThreePgDn", 23, {0, pgdn}, 1, 22, 0, "line 1", "line 22"},
    {"TwentyThreePgUpFromTop1", 23, {0, pgdn, 0, pgup}, 0, 21, 0, "line 0", "line 21"},
    {"TwentyThreePgUpAtTop", 23, {0, pgup}, 0, 21, 1, "line 0", "line 21"},
    {"TwentyThreeEnd", 23, {0, end}, 1, 22, 0, "line 1", "line 22"},
    {"FortyThreePgDnToLastPage", 43, {0, pgdn}, 21, 42, 0, "line 21", "line 42"},
    {"FortyThreePgUpFromTop21", 43, {0, pgdn, 0, pgup}, 0, 21, 0, "line 0", "line 21"},
    {"FortyFourPgDn", 44, {0, pgdn}, 22, 43, 0, "line 22", "line 43"},
    {"FortyFourPgDnTwice", 44, {0, pgdn, 0, pgdn}, 22, 43, 1, "line 22", "line 43"},
    {"FortyFourPgUpFromTop22", 44, {0, pgdn, 0, pgup}, 0, 21, 0, "line 0", "line 21"},
    {"FortyFourEndOnLastPage", 44, {0, end, 0, end}, 22, 43, 0, "line 22", "line 43"},
    {"FortyFourDownAtBottom", 44, {0, end, 0, down}, 22, 43, 1, "line 22", "line 43"},
    {"FortyFourUpFromBottom", 44, {0, end, 0, up}, 21, 42, 0, "line 21", "line 42"},
    {"FortyFourHomeFromBottom", 44, {0, end, 0, home}, 0, 21, 0, "line 0", "line 21"},
    {"FortyFourHomeAtTop", 44, {0, home}, 0, 21, 0, "line 0", "line 21"},
    {"SixtySixPgDnFromMidPage", 66, {0, down, 0, down, 0, pgdn}, 24, 45, 0, "line 24", "line 45"},
    {"SixtySixPgDnNearTheEndStopsOnTheLastPage",
     66,
     {0, pgdn, 0, down, 0, down, 0, pgdn},
     44,
     65,
     0,
     "line 44",
     "line 65"},
    {"TwentyThreeRedrawKeepsTheSecondPage",
     23,
     {0, down, 0, f1, 'x'},
     1,
     22,
     0,
     "line 1",
     "line 22"},
    {"FortyFourRedrawOnTheLastPageRingsNot",
     44,
     {0, end, 0, f1, 'x'},
     22,
     43,
     0,
     "line 22",
     "line 43"},
    {"OnePageRedrawRingsNot", 22, {0, f1, 'x'}, 0, 21, 0, "line 0", "line 21"},
    {"SixtySixPgDnPastEnd", 66, {0, pgdn, 0, pgdn, 0, pgdn}, 44, 65, 1, "line 44", "line 65"},
};

// The case name becomes the end of the test name, so it must be unique in the table and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, Paging, ::testing::ValuesIn(paging_cases),
                         [](const auto &info) { return std::string(info.param.name); });

class Reading : public ViewTest {
 protected:
  // Reads a file into the table as start-up does; the number of entries.
  int read(const std::string &bytes) {
    write_file("read.txt", bytes);
    // `fp` still holds the file from SetUp or from an earlier read; it must be closed before the
    // next line overwrites it.
    close_file();
    fp = dos::fopen("read.txt", "r");
    EXPECT_NE(fp, nullptr);
    // ASSERT macros need a void function, so -1 stands in: it matches no expected count and stops
    // the caller's ASSERT_EQ.
    if (!fp) return -1;
    int n = readfile(fp, ptrarray);
    // `numlines` is the index of the last entry, not the count, so an empty file gives -1.
    numlines = n - 1;
    displayfile();
    return n;
  }
};

TEST_F(Reading, LineOfSeventySevenCharactersGivesTwoEntriesEachOnItsOwnRow) {
  std::string full(77, 'a');
  std::string shorter(76, 'b');
  // An entry holds at most 77 characters, line end included. The 77 a's fill one, which pushes
  // their line end into an entry of its own; 76 b's and their line end fit exactly.
  ASSERT_EQ(read(full + "\n" + shorter + "\nafter\n"), 4);
  EXPECT_STREQ(ptrarray[0], full.c_str());
  EXPECT_STREQ(ptrarray[1], "\n");
  EXPECT_STREQ(ptrarray[2], (shorter + "\n").c_str());
  EXPECT_STREQ(ptrarray[3], "after\n");
  EXPECT_EQ(numlines, 3);
  EXPECT_EQ(page_row(1), full);
  EXPECT_EQ(page_row(2), "");
  EXPECT_EQ(page_row(3), shorter);
  EXPECT_EQ(page_row(4), "after");
}

TEST_F(Reading, LongLineContinuesOnTheNextRowAndALastLineWithoutLineEndKeepsItsRow) {
  std::string long_line(100, 'x');
  // The 100 characters split into 77 and 23, and the line end stays with the second piece.
  ASSERT_EQ(read(long_line + "\nnext\nlast"), 4);
  EXPECT_EQ(std::strlen(ptrarray[0]), 77u);
  EXPECT_STREQ(ptrarray[1], (std::string(23, 'x') + "\n").c_str());
  EXPECT_STREQ(ptrarray[3], "last");
  EXPECT_EQ(page_row(1), std::string(77, 'x'));
  EXPECT_EQ(page_row(2), std::string(23, 'x'));
  EXPECT_EQ(page_row(3), "next");
  EXPECT_EQ(page_row(4), "last");
  EXPECT_EQ(page_row(5), "");
}

TEST_F(Reading, KeepsTheFirst3125Pieces) {
  // One below the capacity, exactly at it, one above and well above; lines past the capacity are
  // dropped.
  for (int lines : {3124, 3125, 3126, 3200}) {
    SCOPED_TRACE(lines);
    int expected = lines < maxentries ? lines : maxentries;
    ASSERT_EQ(read(numbered(lines)), expected);
    EXPECT_EQ(numlines, expected - 1);
    EXPECT_STREQ(ptrarray[expected - 1], ("line " + std::to_string(expected - 1) + "\n").c_str());
  }
  // The last page of the full table is reachable and ends on its last entry.
  run_menu({0, end});
  // The loop ended with the 3200-line file, so the table is full: 3125 - 22 = 3103.
  EXPECT_EQ(top, 3103);
  EXPECT_EQ(bottom, 3124);
  EXPECT_EQ(page_row(22), "line 3124");
}

TEST_F(Reading, EveryPieceOfAFullTableKeepsItsOwnText) {
  // Pieces of every length, 3,125 of them: far more text than one
  // allocation holds, read twice so that the second reuses what the
  // first released.
  std::vector<std::string> pieces;
  std::string file;
  for (int i = 0; i < maxentries; ++i) {
    std::string piece = std::to_string(i) + std::string(static_cast<std::size_t>(i % 77), 'p');
    // Capped at 76 so that the line end still fits and each piece stays one entry. For 76 the text
    // would be 78 characters long; the cut takes filler and leaves the number.
    piece.resize(std::min<std::size_t>(piece.size(), 76));
    pieces.push_back(piece + "\n");
    file += pieces.back();
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(read(file), maxentries);
    for (int i = 0; i < maxentries; ++i) ASSERT_STREQ(ptrarray[i], pieces[i].c_str()) << i;
  }
}

TEST_F(Reading, CarriageReturnsVanishBeforeThePiecesAreCut) {
  // Ten CRs inside a 77-character line do not count towards its length.
  std::string split = std::string(40, 'y') + std::string(10, '\r') + std::string(37, 'y');
  ASSERT_EQ(read("\ra\r\nb\rc\r\r\n" + split + "\r\n\t\x1b\xff\x01\n"), 5);
  EXPECT_STREQ(ptrarray[0], "a\n");
  EXPECT_STREQ(ptrarray[1], "bc\n");
  EXPECT_STREQ(ptrarray[2], std::string(77, 'y').c_str());
  EXPECT_STREQ(ptrarray[3], "\n");
  EXPECT_STREQ(ptrarray[4], "\t\x1b\xff\x01\n") << "other bytes pass unchanged";
}

TEST_F(Reading, CtrlZEndsTheFileEvenWithBytesAfterIt) {
  // The literal is split because a hex escape swallows every hex digit after it: "\x1ac" would be
  // read as one escape.
  ASSERT_EQ(read("a\nb\x1a"
                 "c\nd\n"),
            2);
  EXPECT_STREQ(ptrarray[0], "a\n");
  EXPECT_STREQ(ptrarray[1], "b");
  // With Ctrl-Z as the first byte there are no entries at all, and the page must be blank.
  EXPECT_EQ(read("\x1a"
                 "all hidden\n"),
            0);
  EXPECT_EQ(numlines, -1);
  expect_page(0);
}

TEST_F(Reading, ZeroByteEndsTheEntrysText) {
  // The length is given because construction from a plain literal would stop at the first zero
  // byte. All 13 bytes make three lines, and the text after each zero is read but hidden.
  ASSERT_EQ(read(std::string("ab\0cd\nef\n\0gh\n", 13)), 3);
  EXPECT_STREQ(ptrarray[0], "ab");
  EXPECT_STREQ(ptrarray[1], "ef\n");
  EXPECT_STREQ(ptrarray[2], "");
  EXPECT_EQ(page_row(1), "ab");
  EXPECT_EQ(page_row(2), "ef");
  EXPECT_EQ(page_row(3), "");
  EXPECT_EQ(row_text(2, 2, 79).find("cd"), std::string::npos);
}

TEST_F(Reading, LoadingAnotherFileReleasesThePreviousEntries) {
  ASSERT_EQ(read(numbered(40)), 40);
  ASSERT_EQ(read(numbered(5)), 5);
  EXPECT_STREQ(ptrarray[4], "line 4\n");
  // These slots held lines of the 40-line file; null shows that no pointer to a released entry is
  // left.
  for (int i = 5; i < 40; ++i) EXPECT_EQ(ptrarray[i], nullptr) << i;
  expect_page(0);
}

TEST_F(ViewTest, RedrawOfAShortFileShowsItsFirstPageAgain) {
  load("short.txt", numbered(22));
  // Wipes the whole screen in another colour, so the page checked below must come from redrawpage
  // and not from load.
  window(1, 1, 80, 25);
  textbackground(4);
  clrscr();
  redrawpage();
  expect_page(0);
  EXPECT_EQ(platform_test::bells(), 0);
}

}  // namespace
