// What the terminal receives: only what changed, and rows that moved as a
// block moved there too. Every frame is replayed into the terminal model,
// which must then show exactly the virtual screen.
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/cp437.h"
#include "core/renderer.h"
#include "core/shownarea.h"
#include "terminal/session.h"
#include "tests/support/charsets.h"
#include "tests/support/terminfoentry.h"
#include "tests/support/termmodel.h"
#include "tests/unit/viewtesting.h"

using namespace view_testing;
using platform::Cell;
using platform::render_frame;
using platform::Screen;
using platform_test::options_for;

namespace {

// A terminal the frames go to, with what the renderer believes it shows.
struct Terminal {
  platform::TermView shown;
  platform_test::TermModel term;
  platform::RenderOptions options;

  explicit Terminal(int columns = 80, bool true_color = false, int rows = 25) {
    options.columns = term.cols = columns;
    options.rows = term.rows = rows;
    options.true_color = true_color;
  }

  std::string draw(const Screen &s) {
    std::string frame = render_frame(s, shown, options);
    platform_test::replay(term, frame);
    return frame;
  }
};

// A kind of terminal: its terminfo entry, and the model of what it does.
// Where the entry cannot turn autowrap off, the model keeps it on and wraps
// at once, the least a renderer may count on.
struct TerminalKind {
  const char *term;
  int colours;
  bool background_erase;
  bool autowrap_fixed;
  bool repeats;  // REP
};

const TerminalKind kinds[] = {
    {"xterm", 8, true, false, true},  {"xterm-256color", 16, true, false, true},
    {"linux", 8, true, false, false}, {"screen", 8, false, true, false},
    {"dvtm", 8, false, true, false},  {"eterm-color", 8, false, true, false},
};

Terminal terminal_of(const TerminalKind &kind, int columns = 80, int rows = 25) {
  Terminal t(columns, false, rows);
  int width = t.options.columns, height = rows;
  t.options = options_for(kind.term);
  t.options.columns = width;
  t.options.rows = height;
  t.term.colours = kind.colours;
  t.term.background_erase = kind.background_erase;
  t.term.autowrap_fixed = t.term.wraps_at_once = kind.autowrap_fixed;
  t.term.repeats = kind.repeats;
  return t;
}

const Screen &current() { return platform_test::screen(); }

// Below the screen a taller terminal keeps what the clear left there: blanks
// in the default colours, whatever rows moved above them.
std::string below_the_screen(platform_test::TermModel &term) {
  for (int row = platform::screen_rows + 1; row <= term.rows; ++row)
    for (int col = 1; col <= term.cols; ++col) {
      const platform_test::TermCell &c = platform_test::shown_at(term, col, row);
      if (c.glyph != U' ' || c.bg != -1)
        return "row " + std::to_string(row) + " column " + std::to_string(col);
    }
  return {};
}

// Lines of 76 printable characters: words and single spaces, or with
// `no_spaces` a run as unlike any other line as text gets.
std::string random_text(int lines, unsigned seed, bool no_spaces = false) {
  std::minstd_rand random(seed);
  std::uniform_int_distribution<int> printable(0x21, 0x7e), word_end(0, 5);
  std::string text;
  for (int i = 0; i < lines; ++i) {
    for (int col = 0; col < 76; ++col)
      text += static_cast<char>(!no_spaces && col > 0 && text.back() != ' ' && word_end(random) == 0
                                    ? ' '
                                    : printable(random));
    text += '\n';
  }
  return text;
}

// Lines of 0 to 150 characters, words and spaces, as most text files have.
std::string varied_text(int lines, unsigned seed) {
  std::minstd_rand random(seed);
  std::uniform_int_distribution<int> length(0, 150), letter('a', 'z'), word_end(0, 5);
  std::string text;
  for (int i = 0; i < lines; ++i) {
    int n = length(random);
    for (int col = 0; col < n; ++col)
      text += col > 0 && text.back() != ' ' && word_end(random) == 0
                  ? ' '
                  : static_cast<char>(letter(random));
    text += '\n';
  }
  return text;
}

// The bytes the cells that changed take as glyphs: no frame can be smaller.
std::size_t floor_between(const Screen &before, const Screen &after) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < after.cells.size(); ++i)
    if (!(before.cells[i] == after.cells[i]))
      bytes += platform::cp437_utf8(after.cells[i].ch).size();
  return bytes;
}

// The glyphs a frame writes, its control sequences left out.
int glyphs_in(const std::string &frame) {
  int glyphs = 0;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(frame[i]);
    if (b == 0x1b && i + 1 < frame.size() && frame[i + 1] != '[') {
      ++i;
    } else if (b == 0x1b) {
      for (i += 2; i < frame.size() && (frame[i] == ';' || (frame[i] >= '0' && frame[i] <= '9'));
           ++i) {
      }
    } else if (b >= 0x20 && (b & 0xc0) != 0x80) {
      ++glyphs;
    }
  }
  return glyphs;
}

int occurrences(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Renderer : public ViewTest {
 protected:
  // The viewer's screen on a file of `lines` random lines, at its first page.
  void open_random(int lines, unsigned seed = 1, bool no_spaces = false) {
    drawviewscreen();
    load("random.txt", random_text(lines, seed, no_spaces));
  }
};

TEST_F(Renderer, AFrameIdenticalToTheLastSendsNothing) {
  open_random(200);
  for (int columns : {80, 100}) {
    Terminal t(columns);
    ASSERT_NE(t.draw(current()), "");
    EXPECT_EQ(t.draw(current()), "") << columns << " columns";
    shift(1);
    ASSERT_NE(t.draw(current()), "");
    EXPECT_EQ(t.draw(current()), "") << "after a moved block, " << columns << " columns";
    EXPECT_EQ(platform_test::screen_difference(t.term, current()), "");
    displayfile();
  }
}

struct ShiftCase {
  const char *name;
  int interval;
  int columns;
};

void PrintTo(const ShiftCase &c, std::ostream *os) { *os << c.name; }

class OneRowShift : public Renderer, public ::testing::WithParamInterface<ShiftCase> {};

// The 21 rows that stay are moved on the terminal; what is sent besides is
// the row that came in: its text and the frame's two cells.
TEST_P(OneRowShift, GoesOutAsAScrollPlusOneRow) {
  const ShiftCase &c = GetParam();
  open_random(200);
  shift(22);
  Terminal t(c.columns);
  t.draw(current());
  shift(c.interval);
  int new_row = c.interval > 0 ? 23 : 2;
  std::string frame = t.draw(current());
  EXPECT_EQ(platform_test::screen_difference(t.term, current()), "");
  EXPECT_EQ(occurrences(frame, "\x1b[M") + occurrences(frame, "\x1b[L"), 2)
      << "one line deleted, one inserted";
  EXPECT_LE(glyphs_in(frame), 80) << "no more than one row's glyphs";
  std::string text = platform_test::row_text(new_row, 2, 77);
  EXPECT_NE(frame.find(text), std::string::npos) << "the new row goes out in one piece";
}

const ShiftCase shift_cases[] = {
    {"DownOn80Columns", 1, 80},
    {"UpOn80Columns", -1, 80},
    {"DownOn132Columns", 1, 132},
    {"UpOn132Columns", -1, 132},
};

INSTANTIATE_TEST_SUITE_P(Viewer, OneRowShift, ::testing::ValuesIn(shift_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Short lines make many rows cheap to draw in place, but never as cheap as
// a page drawn again: the cost of drawing in place, counted until it is as
// high as the move's, once passed for the cheaper of the two.
TEST_F(Renderer, EveryOneRowMoveOverShortLinesGoesOutAsAScroll) {
  drawviewscreen();
  load("varied.txt", varied_text(600, 3));
  Terminal t = terminal_of(kinds[1]);
  t.draw(current());
  for (int step = 1; step <= 400; ++step) {
    int interval = step <= 300 ? 1 : -1;
    shift(interval);
    std::string frame = t.draw(current());
    std::string where = (interval > 0 ? "Down " : "Up ") + std::to_string(step);
    ASSERT_EQ(platform_test::screen_difference(t.term, current()), "") << where;
    EXPECT_LE(glyphs_in(frame), 80) << where << ": no more than one row's glyphs";
  }
}

// Terminals differ in the foreground they give inserted blanks (some the
// default, which shows in the cursor), so a row that comes in is drawn in
// full even when it is blank and the colours selected are its own.
TEST_F(Renderer, ABlankRowComingInIsDrawnInFull) {
  drawviewscreen();
  load("gaps.txt", random_text(44, 3) + "\n" + random_text(30, 4));
  Terminal t;
  t.draw(current());
  shift(22);
  ASSERT_NE(t.draw(current()), "");
  ASSERT_EQ(t.shown.attr, 0x1F) << "the page's colours are selected";
  shift(1);
  ASSERT_EQ(platform_test::row_text(23, 2, 79), std::string(78, ' '));
  std::string frame = t.draw(current());
  EXPECT_EQ(platform_test::screen_difference(t.term, current()), "");
  EXPECT_EQ(glyphs_in(frame), 80);
}

// Past column 80 a wider terminal's cursor goes on, where an 80-column one
// stays: a move relative to it must not assume either.
TEST_F(Renderer, MovesAfterTheLastColumnHoldOnAnyWidth) {
  for (int columns : {80, 81, 132}) {
    platform_test::reset();
    Screen &s = platform::the_session().virtual_screen;
    Terminal t(columns);
    t.draw(s);
    s.at(80, 5) = Cell{'a', 0x1F};
    s.at(79, 6) = Cell{'b', 0x1F};
    s.at(80, 7) = Cell{'c', 0x1F};
    s.at(80, 8) = Cell{'d', 0x1F};
    s.x = 78;
    s.y = 8;
    t.draw(s);
    EXPECT_EQ(platform_test::screen_difference(t.term, s), "") << columns << " columns";
  }
}

// A new page of such text changes nearly every cell of the page area; the
// frame may cost little more than those cells' glyphs: a cursor move at each
// row's start, and the odd cell that happens to stay the same.
TEST_F(Renderer, PageChangesCostLittleMoreThanTheCellsThatChange) {
  open_random(400, 1, true);
  Terminal t;
  t.draw(current());
  struct Move {
    const char *name;
    int interval;
  };
  for (Move m :
       {Move{"PgDn", 22}, Move{"PgDn", 22}, Move{"PgUp", -22}, Move{"End", 0}, Move{"PgUp", -22}}) {
    Screen before = current();
    shift(m.interval);
    std::size_t floor = floor_between(before, current());
    std::string frame = t.draw(current());
    EXPECT_EQ(platform_test::screen_difference(t.term, current()), "") << m.name;
    EXPECT_LE(frame.size(), floor + floor / 10) << m.name << ": floor " << floor;
  }
}

// A full redraw on a terminal as wide as the screen lets autowrap carry each
// row into the next: from turning it on to turning it off again, nothing but
// glyphs and colours. A wider terminal would not wrap at column 80.
TEST_F(Renderer, AFullRedrawRunsItsRowsTogether) {
  open_random(200);
  for (int columns : {80, 100}) {
    Terminal t(columns);
    std::string frame = t.draw(current());
    EXPECT_EQ(platform_test::screen_difference(t.term, current()), "") << columns << " columns";
    std::size_t on = frame.find("\x1b[?7h"), off = frame.find("\x1b[?7l");
    if (columns > 80) {
      EXPECT_EQ(on, std::string::npos) << columns << " columns";
      continue;
    }
    ASSERT_NE(on, std::string::npos);
    ASSERT_NE(off, std::string::npos);
    std::string rows = frame.substr(on + 5, off - on - 5);
    for (std::size_t at = rows.find('\x1b'); at != std::string::npos;
         at = rows.find('\x1b', at + 1)) {
      std::size_t end = rows.find_first_not_of("[0123456789;", at + 1);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(rows[end], 'm') << "a cursor move at byte " << at;
    }
    // A carriage return may end them: it settles the wrap the last glyph left pending.
    EXPECT_EQ(rows.find_first_of("\r\n\b"),
              rows.back() == '\r' ? rows.size() - 1 : std::string::npos);
  }
}

// What a shell, or anything else run on the terminal, may leave there.
void scramble(Terminal &t, unsigned seed) {
  for (std::size_t i = 0; i < t.term.cells.size(); ++i)
    t.term.cells[i] = platform_test::TermCell{static_cast<char32_t>('!' + (seed + i) % 90),
                                              int(seed % 16), int(seed / 16 % 8)};
  t.term.x = t.term.y = 0;
  t.shown.valid = false;
}

// Viewer-like steps: page moves, redraws, panels over the page, the frame
// drawn again, and now and then the terminal lost to something else.
void random_step(std::minstd_rand &random, Terminal &t) {
  switch (random() % 12) {
    case 0:
    case 1: shift(1); break;
    case 2:
    case 3: shift(-1); break;
    case 4: shift(22); break;
    case 5: shift(-22); break;
    case 6: shift(0); break;
    case 7: displayfile(); break;
    case 8: drawopenscreen(); break;
    case 9: redrawpage(); break;
    case 10:
      drawviewscreen();
      redrawpage();
      break;
    default: scramble(t, static_cast<unsigned>(random())); break;
  }
}

TEST_F(Renderer, EveryFrameReplaysToExactlyTheScreen) {
  struct Setup {
    int columns, rows;
    bool true_color;
    int lines;
  };
  const Setup setups[] = {
      {80, 25, false, 300}, {80, 40, true, 40}, {132, 25, false, 300}, {81, 30, true, 25}};
  for (Setup s : setups) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      open_random(s.lines, seed);
      Terminal t(s.columns, s.true_color, s.rows);
      std::minstd_rand random(seed);
      for (int step = 0; step < 250; ++step) {
        random_step(random, t);
        t.draw(current());
        std::string where = std::to_string(s.columns) + "x" + std::to_string(s.rows) + ", seed " +
                            std::to_string(seed) + ", step " + std::to_string(step);
        ASSERT_EQ(platform_test::screen_difference(t.term, current()), "") << where;
        ASSERT_EQ(below_the_screen(t.term), "") << where;
        ASSERT_EQ(t.draw(current()), "") << "a second frame of the same screen, " << where;
      }
    }
  }
}

// What a terminal one row short shows: the screen's rows but the top one,
// or but the bottom one while the cursor is on the top row.
Screen without_one_row(const Screen &s) {
  Screen window;
  int hidden = s.y == 1 ? 0 : 1;
  for (int row = 1; row < platform::screen_rows; ++row)
    for (int col = 1; col <= platform::screen_cols; ++col)
      window.at(col, row) = s.at(col, row + hidden);
  window.x = s.x;
  window.y = s.y - hidden;
  return window;
}

TEST_F(Renderer, OnATerminalOneRowShortEveryFrameReplaysToTheRowsShown) {
  for (const TerminalKind &kind : kinds) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
      open_random(300, seed);
      Terminal t = terminal_of(kind, 80, 24);
      std::minstd_rand random(seed);
      for (int step = 0; step < 200; ++step) {
        random_step(random, t);
        Screen shown = without_one_row(current());
        t.draw(shown);
        std::string where = std::string(kind.term) + ", seed " + std::to_string(seed) + ", step " +
                            std::to_string(step);
        ASSERT_EQ(platform_test::screen_difference(t.term, shown), "") << where;
        ASSERT_EQ(t.draw(shown), "") << "a second frame of the same rows, " << where;
      }
    }
  }
}

// A terminal a row or two and a column or two short shows the rows and
// columns chosen for it, packed together: the renderer writes nothing past
// its last column, where a glyph would land on that column instead.
TEST_F(Renderer, OnASmallerTerminalEveryFrameReplaysToTheAreaShown) {
  for (const TerminalKind &kind : kinds) {
    for (auto [columns, rows] : {std::pair{79, 24}, std::pair{78, 23}, std::pair{79, 26}}) {
      open_random(300, 3);
      Terminal t = terminal_of(kind, columns, rows);
      std::minstd_rand random(3);
      for (int step = 0; step < 150; ++step) {
        random_step(random, t);
        Screen shown;
        platform::take_shown_area(current(), platform::choose_shown_area(current(), columns, rows),
                                  shown);
        t.draw(shown);
        std::string where = std::string(kind.term) + " " + std::to_string(columns) + "x" +
                            std::to_string(rows) + ", step " + std::to_string(step);
        ASSERT_EQ(platform_test::screen_difference(t.term, shown), "") << where;
        ASSERT_EQ(t.draw(shown), "") << "a second frame of the same area, " << where;
      }
    }
  }
}

TEST_F(Renderer, EveryFrameReplaysExactlyOnEveryKindOfTerminal) {
  for (const TerminalKind &kind : kinds) {
    for (auto [columns, rows] : {std::pair{80, 25}, std::pair{100, 30}}) {
      for (unsigned seed = 1; seed <= 2; ++seed) {
        drawviewscreen();
        load("varied.txt", seed == 1 ? varied_text(300, seed) : random_text(300, seed));
        Terminal t = terminal_of(kind, columns, rows);
        std::minstd_rand random(seed);
        for (int step = 0; step < 150; ++step) {
          random_step(random, t);
          t.draw(current());
          std::string where = std::string(kind.term) + " " + std::to_string(columns) + "x" +
                              std::to_string(rows) + ", seed " + std::to_string(seed) + ", step " +
                              std::to_string(step);
          ASSERT_EQ(platform_test::screen_difference(t.term, current()), "") << where;
          ASSERT_EQ(below_the_screen(t.term), "") << where;
          ASSERT_EQ(t.draw(current()), "") << "a second frame of the same screen, " << where;
        }
      }
    }
  }
}

// Short lines leave most of a page blank: where the terminal erases in the
// selected background, those blanks are not sent one by one.
TEST_F(Renderer, BlanksAreErasedWhereTheTerminalErasesInTheBackground) {
  std::string text, lines = random_text(300, 5);
  for (std::size_t at = 0; at < lines.size(); at += 77) text += lines.substr(at, 20) + "\n";
  drawviewscreen();
  load("short.txt", text);
  Terminal erasing = terminal_of(kinds[1]), plain;
  std::string first = erasing.draw(current());
  EXPECT_EQ(platform_test::screen_difference(erasing.term, current()), "");
  EXPECT_LT(glyphs_in(first), 80 * 2 + 23 * 2 + 22 * 20 + 10)
      << "the frame and the text, hardly a blank";
  EXPECT_GT(glyphs_in(plain.draw(current())), 80 * 25 - 10)
      << "without background erase every cell is written";
  EXPECT_EQ(platform_test::screen_difference(plain.term, current()), "");
  struct Move {
    const char *name;
    int interval;
  };
  for (Move m :
       {Move{"Down", 1}, Move{"Up", -1}, Move{"PgDn", 22}, Move{"PgUp", -22}, Move{"Down", 1}}) {
    shift(m.interval);
    std::string frame = erasing.draw(current());
    EXPECT_EQ(platform_test::screen_difference(erasing.term, current()), "") << m.name;
    // A line coming in takes its 20 characters and the frame's two cells; a
    // page the text of each row and a move to the next.
    std::size_t most = m.interval == 1 || m.interval == -1 ? 80 : 22 * (20 + 7);
    EXPECT_LE(frame.size(), most) << m.name << ": " << ::testing::PrintToString(frame);
  }
}

// A short line drawn over a long one: where the terminal erases in the
// background, the rest of the old text goes with an erase, not with blanks
// written one by one, however the cells before it went out.
TEST_F(Renderer, TheRestOfALongerLineIsErasedNotWrittenOver) {
  std::string lines = random_text(60, 7, true), text;
  for (int i = 0; i < 60; ++i)
    text += (i % 2 == 0 ? lines.substr(i * 77, 76) : lines.substr(i * 77, 4)) + "\n";
  drawviewscreen();
  load("alternating.txt", text);
  Terminal erasing = terminal_of(kinds[1]);
  erasing.draw(current());
  for (int interval : {21, -21}) {
    shift(interval);
    std::string frame = erasing.draw(current());
    EXPECT_EQ(platform_test::screen_difference(erasing.term, current()), "") << interval;
    // Half the rows take their 76 characters, half their 4 and an erase;
    // each a move and a colour or two besides.
    EXPECT_LT(glyphs_in(frame), 11 * 76 + 11 * 4 + 40)
        << interval << ": " << ::testing::PrintToString(frame);
  }
}

// Where autowrap cannot be turned off, writing the terminal's last cell
// could scroll it: the cell is pushed into place by an inserted one.
TEST_F(Renderer, TheLastCellIsInsertedWhereAutowrapStaysOn) {
  open_random(100);
  Terminal t = terminal_of(kinds[5]);
  std::string frame = t.draw(current());
  EXPECT_EQ(platform_test::screen_difference(t.term, current()), "");
  EXPECT_NE(frame.find("\b\x1b[@"), std::string::npos);
  Terminal wider = terminal_of(kinds[5], 81);
  EXPECT_EQ(wider.draw(current()).find("\x1b[@"), std::string::npos)
      << "column 80 is not the last there";
  EXPECT_EQ(platform_test::screen_difference(wider.term, current()), "");
  // Rows in colours of their own: no row runs into the next, and after the
  // last column of each the cursor may be on either row.
  Screen stripes;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      stripes.at(col, row) = Cell{static_cast<unsigned char>('a' + row),
                                  static_cast<unsigned char>(row % 2 ? 0x1F : 0x4E)};
  Terminal striped = terminal_of(kinds[5]);
  striped.draw(stripes);
  EXPECT_EQ(platform_test::screen_difference(striped.term, stripes), "");
}

// Where the entry has rep, a run of one glyph in one colour goes out as the
// glyph and ESC [ n b when that is shorter: straight after the glyph, within
// the row, short of the terminal's last cell; and as curses sends it, off
// UTF-8 and only for glyphs of one byte below 0x80.
TEST(RepeatedGlyphs, GoOutAsTheGlyphAndACountWhereThatIsShorter) {
  struct Run {
    int from, to;
    unsigned char ch, attr;
  };
  struct RunCase {
    const char *name;
    const char *set;
    bool fixed_wrap;        // autowrap stays on: the last cell is inserted
    std::vector<Run> runs;  // on row 25, over a blank screen
    const char *sent, *not_sent;
  };
  const RunCase cases[] = {
      {"six letters", "ISO-8859-1", false, {{10, 15, 'x', 0x1F}}, "x\x1b[5b", "xx"},
      {"five letters are written", "ISO-8859-1", false, {{10, 14, 'x', 0x1F}}, "xxxxx", "\x1b[4b"},
      {"up to the right margin", "ASCII", false, {{60, 80, 'x', 0x1F}}, "x\x1b[20b", "xx"},
      {"a colour between",
       "ISO-8859-1",
       false,
       {{10, 17, 'x', 0x1F}, {18, 25, 'x', 0x4E}},
       "x\x1b[7b\x1b[93;41mx\x1b[7b",
       "xx"},
      {"line drawing", "ISO-8859-1", false, {{10, 19, 0xC4, 0x1F}}, "\x1b(0q\x1b[9b", "qq"},
      {"a letter from 0xA0 up", "ISO-8859-1", false, {{10, 19, 0x82, 0x1F}}, "\xe9\xe9\xe9", "b"},
      {"blanks before more",
       "ISO-8859-15",
       false,
       {{10, 21, ' ', 0x4E}, {22, 22, 'y', 0x4E}},
       " \x1b[11by",
       "X"},
      {"blanks at the end are erased", "ISO-8859-1", false, {{60, 79, ' ', 0x4E}}, "\x1b[20X", "b"},
      {"short of the last cell", "ISO-8859-1", true, {{70, 80, 'x', 0x1F}}, "x\x1b[9b", "\x1b[10b"},
      {"not in UTF-8", "UTF-8", false, {{10, 29, 'x', 0x1F}}, "xxxxxxxxxxxxxxxxxxxx", "b"},
  };
  for (const RunCase &c : cases) {
    Terminal t;
    t.options = options_for("xterm-256color");
    ASSERT_TRUE(t.options.repeat_glyphs) << "the entry of xterm-256color has rep";
    t.options.characters = t.term.characters = platform_test::use_set(c.set);
    t.options.autowrap_stays = t.options.insert_characters = c.fixed_wrap;
    t.term.autowrap_fixed = t.term.wraps_at_once = c.fixed_wrap;
    Screen s;
    for (Cell &each : s.cells) each = Cell{' ', 0x17};
    s.x = s.y = 1;
    t.draw(s);
    for (const Run &r : c.runs)
      for (int col = r.from; col <= r.to; ++col) s.at(col, 25) = Cell{r.ch, r.attr};
    s.x = 65;  // reached by a move from where the run left the cursor
    s.y = 25;
    std::string frame = t.draw(s);
    EXPECT_EQ(platform_test::screen_difference(t.term, s), "") << c.name;
    EXPECT_NE(frame.find(c.sent), std::string::npos)
        << c.name << ": " << ::testing::PrintToString(frame);
    EXPECT_EQ(frame.find(c.not_sent), std::string::npos)
        << c.name << ": " << ::testing::PrintToString(frame);
    EXPECT_EQ(t.draw(s), "") << c.name;
    t.options.repeat_glyphs = false;
    t.shown.valid = false;
    EXPECT_FALSE(std::regex_search(t.draw(s), std::regex("\x1b\\[[0-9]*b")))
        << c.name << ", without rep";
    EXPECT_EQ(platform_test::screen_difference(t.term, s), "") << c.name << ", without rep";
  }
}

}  // namespace
