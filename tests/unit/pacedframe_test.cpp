// A frame cut to the room on the link: whole where it fits, else its first
// rows that fit, the first row that changed at least, the rest left for
// the frames after it. Each frame is replayed on the terminal model.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/pacedframe.h"
#include "tests/support/termmodel.h"

namespace {

using platform::Screen;

// A blank screen whose rows `from` to `to` are each full of their own letter.
Screen lettered(int from, int to) {
  Screen s;
  for (int row = from; row <= to; ++row)
    for (int col = 1; col <= platform::screen_cols; ++col)
      s.at(col, row).ch = static_cast<unsigned char>('A' + row - 1);
  return s;
}

struct Link {
  platform::TermView shown;
  platform_test::TermModel term;
  platform::RenderOptions options;

  std::string send(const Screen &next, long long room, bool &cut) {
    std::string frame = platform::render_within(next, shown, options, room, cut);
    platform_test::replay(term, frame);
    return frame;
  }
};

char32_t shown_glyph(Link &link, int row) {
  return platform_test::shown_at(link.term, 1, row).glyph;
}

TEST(PacedFrame, AFrameGoesWholeWhereItFitsOrCannotBeCut) {
  const struct {
    const char *what;
    bool drawn_before;  // else the terminal's contents are unknown: a full redraw
    int changed_from, changed_to;
    long long room;
  } cases[] = {
      {"unpaced", true, 2, 24, -1},
      {"room for all of it", true, 2, 24, 100000},
      {"a full redraw, however little room", false, 2, 24, 10},
      {"one row changed, over the room", true, 7, 7, 10},
  };
  for (const auto &c : cases) {
    Link link;
    bool cut = true;
    if (c.drawn_before) link.send(Screen{}, -1, cut);
    Screen next = lettered(c.changed_from, c.changed_to);
    link.send(next, c.room, cut);
    EXPECT_FALSE(cut) << c.what;
    EXPECT_EQ(platform_test::screen_difference(link.term, next), "") << c.what;
    EXPECT_EQ(link.term.fault, "") << c.what;
  }
}

TEST(PacedFrame, AFrameOverTheRoomSendsItsFirstRowsAndLeavesTheRest) {
  for (long long room : {1LL, 300LL, 1000LL}) {
    Link link;
    bool cut = false;
    link.send(Screen{}, -1, cut);
    Screen next = lettered(3, 20);
    std::string frame = link.send(next, room, cut);
    ASSERT_TRUE(cut) << room;
    // The first row that changed goes even where the room holds less.
    EXPECT_EQ(shown_glyph(link, 3), U'C') << room;
    EXPECT_EQ(shown_glyph(link, 20), U' ') << room;
    if (room > 1) {
      EXPECT_LE(static_cast<long long>(frame.size()), room) << room;
    }
    // Each frame after it brings more rows, until the screen is whole.
    int frames = 1;
    while (cut && frames < platform::screen_rows) {
      link.send(next, room, cut);
      ++frames;
    }
    EXPECT_FALSE(cut) << room;
    EXPECT_EQ(platform_test::screen_difference(link.term, next), "") << room;
    EXPECT_EQ(link.term.fault, "") << room;
  }
}

// View's screen as a terminal of `cols` x `rows` shows it: the frame's
// shaded left edge and the page's lines from `first` on in white on blue,
// the page's blank last row where there is room for it, the key row.
Screen page_from(int first, int cols, int rows, unsigned char key = 'K') {
  Screen s;
  int lines = rows == platform::screen_rows - 1 ? rows - 2 : rows - 1;
  for (int row = 1; row < rows; ++row) {
    std::string text = row <= lines ? "line " + std::to_string(first + row - 1) : "";
    s.at(1, row) = platform::Cell{0xB1, 0x17};
    for (int col = 2; col <= cols; ++col) {
      std::size_t i = static_cast<std::size_t>(col - 2);
      s.at(col, row) =
          platform::Cell{static_cast<unsigned char>(i < text.size() ? text[i] : ' '), 0x1F};
    }
  }
  for (int col = 1; col <= cols; ++col) s.at(col, rows) = platform::Cell{key, 0x70};
  s.x = 2;
  s.y = rows - 1;
  return s;
}

// On a terminal a row or a column short, the screen's rows past its last
// are never drawn, and a frame cut short of the whole still leaves the
// cursor on the terminal: a line feed or index from its last row would
// scroll it. The rooms from none to just short of the whole frame cut
// it after each of the rows, the last shown one too.
TEST(PacedFrame, FramesCutOnAShorterTerminalKeepItsRowsInPlace) {
  for (auto size : {std::pair{79, 24}, std::pair{80, 23}}) {
    // Plain names, since a lambda may not capture a structured binding in
    // every compiler the tree is built with.
    int cols = size.first, rows = size.second;
    // A line down, a page down, and the key row alone changed.
    for (auto [lines, key] : {std::pair{1, 'K'}, std::pair{rows - 2, 'K'}, std::pair{0, 'J'}}) {
      Screen page = page_from(0, cols, rows),
             next = page_from(lines, cols, rows, static_cast<unsigned char>(key));
      auto start = [&] {
        Link link;
        link.options.columns = link.term.cols = cols;
        link.options.rows = link.term.rows = rows;
        bool cut = false;
        link.send(page, -1, cut);
        return link;
      };
      Link whole = start();
      bool cut = false;
      const auto whole_size = static_cast<long long>(whole.send(next, -1, cut).size());
      for (long long room = 0; room < whole_size; ++room) {
        Link link = start();
        int frames = 0;
        do {
          link.send(next, room, cut);
          ++frames;
        } while (cut && frames < platform::screen_rows);
        std::string what = std::to_string(cols) + "x" + std::to_string(rows) + ", " +
                           std::to_string(lines) + " lines on, room " + std::to_string(room);
        ASSERT_FALSE(cut) << what;
        ASSERT_EQ(platform_test::screen_difference(link.term, next), "") << what;
        ASSERT_EQ(link.term.y, next.y) << what;
      }
    }
  }
}

}  // namespace
