// Frames replayed into the terminal model must show the virtual screen,
// cell by cell and cursor included; and the model must refuse what the
// renderer never sends, or it could not catch a frame that does.
#include "tests/support/termmodel.h"

#include <gtest/gtest.h>

#include <string>

#include "core/renderer.h"
#include "core/screen.h"
#include "tests/support/charsets.h"

namespace {

using namespace platform;
using platform_test::replay;
using platform_test::screen_difference;
using platform_test::shown_at;
using platform_test::TermModel;

// Renders `s` onto what `shown` says the terminal holds, replays the bytes
// into `term`, and returns how the terminal then differs from the screen.
std::string draw_frame(const Screen &s, TermView &shown, TermModel &term,
                       const RenderOptions &options = {}) {
  replay(term, render_frame(s, shown, options));
  return screen_difference(term, s);
}

// A viewer-like screen: red frame, blue page, every byte value as a glyph,
// the cursor left in the page.
Screen framed_screen() {
  Screen s;
  set_foreground_colour(s, 15);
  set_background_colour(s, 4);
  clear_window(s);
  select_window(s, 2, 2, 79, 24);
  set_background_colour(s, 1);
  clear_window(s);
  for (int b = 0; b < 256; ++b)
    write_char(s, static_cast<unsigned char>(b == 7 || b == 8 || b == 10 || b == 13 ? '.' : b));
  // Bytes the console treats as controls still reach the screen as cells.
  s.at(5, 20) = Cell{7, 0x1e};
  s.at(6, 20) = Cell{10, 0x1e};
  s.at(7, 20) = Cell{13, 0x1e};
  s.at(80, 25) = Cell{0xdb, 0x4f};
  put_string(s, "\r\n\nlast line");
  return s;
}

TEST(TermModel, FullRedrawShowsTheScreen) {
  Screen s = framed_screen();
  TermView shown;
  TermModel term;
  EXPECT_EQ(draw_frame(s, shown, term), "");
}

TEST(TermModel, DiffAfterAChangeShowsTheNewScreen) {
  Screen s = framed_screen();
  TermView shown;
  TermModel term;
  ASSERT_EQ(draw_frame(s, shown, term), "");

  select_window(s, 30, 11, 50, 14);
  set_background_colour(s, 4);
  put_string(s, "\xc9\xcd\xcd\xbb Printer not ready");
  select_window(s, 49, 12, 49, 12);  // cursor parked on one cell
  s.at(1, 1) = Cell{'x', 0x07};
  s.at(80, 1) = Cell{'y', 0x70};
  EXPECT_NE(screen_difference(term, s), "") << "the terminal still shows the old screen";
  std::string diff = render_frame(s, shown, {});
  EXPECT_EQ(diff.find("\x1b[2J"), std::string::npos) << "a change is sent as a difference";
  replay(term, diff);
  EXPECT_EQ(screen_difference(term, s), "");

  // Nothing changed: the terminal stays as it is.
  EXPECT_EQ(draw_frame(s, shown, term), "");
}

TEST(TermModel, ScrolledPageShowsTheScreen) {
  Screen s = framed_screen();
  TermView shown;
  TermModel term;
  ASSERT_EQ(draw_frame(s, shown, term), "");
  select_window(s, 2, 2, 79, 24);
  set_background_colour(s, 1);
  put_string(s, "\r\n\n\n");  // the page moves up three rows
  EXPECT_EQ(draw_frame(s, shown, term), "");
  select_window(s, 1, 1, 80, 25);
  put_string(s, std::string(80 * 25 - 1, 'z'));  // the whole screen moves up a row
  EXPECT_EQ(draw_frame(s, shown, term), "");
}

TEST(TermModel, TruecolourShowsEveryAttribute) {
  Screen s;
  for (int attr = 0; attr < 128; ++attr) {
    set_foreground_colour(s, attr & 0x0f);
    set_background_colour(s, attr >> 4);
    write_char(s, static_cast<unsigned char>('A' + attr % 26));
  }
  select_window(s, 80, 25, 80, 25);
  TermView shown;
  TermModel term;
  RenderOptions true_colour;
  true_colour.true_color = true;
  EXPECT_EQ(draw_frame(s, shown, term, true_colour), "");
  select_window(s, 1, 1, 80, 25);
  set_foreground_colour(s, 9);
  set_background_colour(s, 6);
  clear_window(s);
  EXPECT_EQ(draw_frame(s, shown, term, true_colour), "");
}

// With autowrap on, the glyph after the last column goes to the next row;
// a carriage return or a move in between settles the cursor where it is.
TEST(TermModel, AutowrapCarriesOnlyTheNextGlyph) {
  struct WrapCase {
    const char *name;
    std::string between;
    int col, row;  // where "b" lands
  };
  const WrapCase cases[] = {{"glyph", "", 1, 2},
                            {"carriage return", "\r", 1, 1},
                            {"move", "\x1b[5G", 5, 1},
                            {"autowrap off", "\x1b[?7l", 80, 1}};
  for (const WrapCase &c : cases) {
    TermModel term;
    replay(term, "\x1b[0m\x1b[H\x1b[2J\x1b[?7h" + std::string(80, 'a') + c.between + "b\x1b[?7l");
    ASSERT_EQ(term.fault, "") << c.name;
    EXPECT_EQ(shown_at(term, c.col, c.row).glyph, U'b') << c.name;
  }
}

TEST(TermModel, FrameAfterTheTooSmallNoticeRedrawsEverything) {
  Screen s = framed_screen();
  TermView shown;
  TermModel term;
  ASSERT_EQ(draw_frame(s, shown, term), "");
  replay(term, render_too_small(60, 20, shown));
  ASSERT_EQ(term.fault, "");
  EXPECT_EQ(draw_frame(s, shown, term), "");
}

TEST(TermModel, RefusesWhatTheRendererNeverSends) {
  struct Refused {
    const char *why;
    std::string bytes;
  };
  const Refused cases[] = {
      {"bell", "\a"},
      {"tab", "\t"},
      {"delete", "\x7f"},
      {"erase line", "\x1b[K"},
      {"private mode", "\x1b[?25l"},
      {"scrolling region", "\x1b[1;10r"},
      {"save cursor",
       "\x1b"
       "7"},
      {"256-colour SGR", "\x1b[38;5;1m"},
      {"bold", "\x1b[1m"},
      {"empty SGR", "\x1b[m"},
      {"truecolour outside the palette", "\x1b[38;2;1;2;3m"},
      {"bright background", "\x1b[48;2;255;255;255m"},
      {"row past the terminal", "\x1b[26;1H"},
      {"column past the terminal", "\x1b[81G"},
      {"up past the top", "\x1b[A"},
      {"left past the edge", "\x1b[2D"},
      {"right past the edge", "\x1b[80C"},
      {"erase below", "\x1b[J"},
      {"OSC title", "\x1b]0;x\a"},
      {"cut-off sequence", "\x1b[1;"},
      {"C1 byte", "\xc2\x9b"},
      {"lone continuation byte", "\x80"},
      {"overlong UTF-8", "\xc1\x81"},
      {"character without a glyph", "\xe2\x82\xac"},
      {"four-byte UTF-8", "\xf0\x9f\x98\x80"},
      {"repeat in UTF-8", "x\x1b[3b"},
  };
  for (const Refused &c : cases) {
    TermModel term;
    replay(term, "\x1b[H" + c.bytes);
    EXPECT_NE(term.fault, "") << c.why;
  }
  TermModel term;
  replay(term, "A");
  EXPECT_NE(term.fault, "") << "a glyph before the cursor was placed";
}

// REP writes the glyph just written again, as glyphs are written: in the
// set selected, up to the last column, where autowrap leaves a wrap pending.
// Only straight after a glyph of one byte below 0x80, within the row.
TEST(TermModel, RepeatsTheGlyphJustWritten) {
  TermModel term;
  term.characters = platform_test::use_set("ISO-8859-1");
  replay(
      term,
      "\x1b[0m\x1b[H\x1b[2J\x1b[2;5Hx\x1b[4b\x1b[2;76Hy\x1b[4b\x1b[?7h\x1b[3;70Hz\x1b[10bw\x1b[?7l"
      "\x1b[5H\x1b(0q\x1b[2b\x1b(B");
  ASSERT_EQ(term.fault, "");
  for (int col = 5; col <= 10; ++col)
    EXPECT_EQ(shown_at(term, col, 2).glyph, col < 10 ? U'x' : U' ') << col;
  EXPECT_EQ(shown_at(term, 80, 2).glyph, U'y');
  EXPECT_EQ(shown_at(term, 80, 3).glyph, U'z');
  EXPECT_EQ(shown_at(term, 1, 4).glyph, U'w')
      << "the repeat to the last column left the wrap pending";
  for (int col = 1; col <= 3; ++col)
    EXPECT_EQ(shown_at(term, col, 5).glyph, U'\u2500') << "line drawing " << col;

  struct Refused {
    const char *why;
    std::string bytes;
  };
  const Refused cases[] = {
      {"repeat of nothing", "\x1b[3b"},
      {"repeat after a move", "x\x1b[C\x1b[3b"},
      {"repeat after a colour", "x\x1b[31m\x1b[3b"},
      {"repeat after a set's switch", "x\x1b(0\x1b[3b"},
      {"repeat of a repeat", "x\x1b[3b\x1b[3b"},
      {"repeat past the row's end", "\x1b[1;78Hx\x1b[3b"},
      {"repeat of the last column", "\x1b[1;80Hx\x1b[b"},
      {"repeat of a byte from 0xA0 up", "\xe9\x1b[3b"},
  };
  for (const Refused &c : cases) {
    TermModel latin;
    latin.characters = platform_test::use_set("ISO-8859-1");
    replay(latin, "\x1b[H" + c.bytes);
    EXPECT_NE(latin.fault, "") << c.why;
  }
  TermModel no_rep;
  no_rep.characters = platform_test::use_set("ISO-8859-1");
  no_rep.repeats = false;
  replay(no_rep, "\x1b[Hx\x1b[3b");
  EXPECT_NE(no_rep.fault, "") << "a repeat on a terminal without REP";
}

TEST(TermModel, FollowsTheRenderersSequences) {
  TermModel term;
  replay(term,
         "\x1b[0m\x1b[H\x1b[2J\x1b[0;97;41mA\x1b[3H\x1b[5;80H\xe2\x94\x80\xe2\x94\x80\x1b[10G"
         "\x1b[38;2;85;255;255;48;2;0;0;170m\xe2\x98\xba\x1b[34m\x1b[47m\xc2\xa0");
  ASSERT_EQ(term.fault, "");
  EXPECT_EQ(term.x, 12);
  EXPECT_EQ(term.y, 5);
  EXPECT_EQ(shown_at(term, 80, 5).glyph, U'\u2500')
      << "autowrap off: the second glyph overwrote column 80";
  EXPECT_EQ(shown_at(term, 10, 5).fg, 11);
  EXPECT_EQ(shown_at(term, 10, 5).bg, 1);
  EXPECT_EQ(shown_at(term, 11, 5).fg, 1);
  EXPECT_EQ(shown_at(term, 11, 5).bg, 7);

  // Relative moves, and the single-byte and two-byte ones.
  struct Move {
    std::string bytes;
    int x, y;
  };
  const Move moves[] = {
      {"\x1b[C", 13, 5},
      {"\x1b[4C", 17, 5},
      {"\x1b[D", 16, 5},
      {"\x1b[3D", 13, 5},
      {"\x1b[B", 13, 6},
      {"\x1b[2B", 13, 8},
      {"\x1b[A", 13, 7},
      {"\x1b[3A", 13, 4},
      {"\b", 12, 4},
      {"\r", 1, 4},
      {"\b", 1, 4},
      {"\x1b"
       "D",
       1, 5},
      {"\x1b[7G", 7, 5},
      {"\x1b"
       "E",
       1, 6},
      {"\x1b[9G", 9, 6},
      {"\x1b"
       "M",
       9, 5},
      {"\x1b[r", 1, 1},
  };
  for (const Move &m : moves) {
    replay(term, m.bytes);
    EXPECT_EQ(term.x, m.x) << m.bytes.substr(1);
    EXPECT_EQ(term.y, m.y) << m.bytes.substr(1);
  }
  ASSERT_EQ(term.fault, "");
}

TEST(TermModel, ErasesAndMovesLines) {
  TermModel term;
  replay(term, "\x1b[0m\x1b[H\x1b[2J");
  for (int row = 1; row <= 25; ++row)
    replay(term,
           "\x1b[" + std::to_string(row) + "H" + std::string(1, static_cast<char>('a' + row - 1)));
  replay(term, "\x1b[44m\x1b[3;2H\x1b[3X");  // erase three cells, in blue, cursor stays
  replay(term, "\x1b[5H\x1b[2M");            // rows 7.. move up to 5..
  replay(term, "\x1b[10;4H\x1b[L");          // a blank row at 10 pushes 10.. down
  ASSERT_EQ(term.fault, "");
  EXPECT_EQ(shown_at(term, 2, 3).bg, 1);
  EXPECT_EQ(shown_at(term, 4, 3).bg, 1);
  EXPECT_EQ(shown_at(term, 5, 3).bg, -1);
  EXPECT_EQ(shown_at(term, 1, 5).glyph, U'g');
  EXPECT_EQ(shown_at(term, 1, 9).glyph, U'k');
  EXPECT_EQ(shown_at(term, 1, 10).glyph, U' ');
  EXPECT_EQ(shown_at(term, 1, 10).bg, 1) << "inserted rows are blank in the selected background";
  EXPECT_EQ(shown_at(term, 1, 11).glyph, U'l');
  EXPECT_EQ(shown_at(term, 1, 24).glyph, U'y');
  EXPECT_EQ(shown_at(term, 1, 25).glyph, U' ')
      << "a blank row the delete brought in, pushed down by the insert";
  EXPECT_EQ(term.x, 1) << "line insert and delete go to the first column";
}

// The kinds of terminal the renderer meets, each as its terminfo entry
// tells it: eight colours, no background erase, autowrap that stays on.
TEST(TermModel, ModelsEachKindOfTerminal) {
  TermModel eight;
  eight.colours = 8;
  replay(eight, "\x1b[H\x1b[0;1;37;44mA\x1b[0;37;44mB");
  ASSERT_EQ(eight.fault, "");
  EXPECT_EQ(shown_at(eight, 1, 1).fg, 15) << "bold brightens";
  EXPECT_EQ(shown_at(eight, 2, 1).fg, 7);
  replay(eight, "\x1b[97m");
  EXPECT_NE(eight.fault, "") << "8 colours have no SGR 97";

  for (bool bce : {true, false}) {
    TermModel term;
    term.background_erase = bce;
    replay(term, "\x1b[H\x1b[0;97;44m\x1b[2JA\x1b[3X\x1b[L");
    ASSERT_EQ(term.fault, "");
    EXPECT_EQ(shown_at(term, 2, 2).bg, bce ? 1 : -1) << "erased, bce " << bce;
    EXPECT_EQ(shown_at(term, 2, 2).fg, -1) << "an erase leaves the terminal's own foreground";
    EXPECT_EQ(shown_at(term, 1, 1).bg, bce ? 1 : -1) << "inserted, bce " << bce;
  }

  TermModel term;
  replay(term, "\x1b[H\x1b[2J\x1b[5;78Habc\x1b[5;78H\x1b[@");
  ASSERT_EQ(term.fault, "");
  EXPECT_EQ(shown_at(term, 79, 5).glyph, U'a') << "an inserted cell pushes the rest right";
  EXPECT_EQ(shown_at(term, 80, 5).glyph, U'b');
  EXPECT_EQ(shown_at(term, 78, 5).glyph, U' ');

  TermModel always;
  always.autowrap_fixed = always.wraps_at_once = true;
  replay(always, "\x1b[H\x1b[2J\x1b[?7l\x1b[1;80Hx\x1b[25;80Hy");
  ASSERT_EQ(always.fault, "");
  EXPECT_EQ(always.x, 1);
  EXPECT_EQ(always.y, 25);
  EXPECT_EQ(shown_at(always, 80, 24).glyph, U'y')
      << "the last cell wrapped and scrolled the terminal";
  EXPECT_EQ(shown_at(always, 80, 1).glyph, U' ') << "row 1 scrolled away";
}

}  // namespace
