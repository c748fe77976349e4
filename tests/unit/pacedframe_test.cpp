// A frame cut to the room on the link: whole where it fits, else its first
// rows that fit, the first row that changed at least, the rest left for
// the frames after it. Each frame is replayed on the terminal model.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
