// What the terminal receives: only what changed, rows that moved as a block
// moved there too, and one frame however many keys were typed ahead. Every
// frame is replayed into the terminal model, which must then show exactly
// the virtual screen.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cp437.h"
#include "core/renderer.h"
#include "dos/consoledevice.h"
#include "terminal/capabilities.h"
#include "terminal/session.h"
#include "tests/support/termmodel.h"
#include "tests/unit/viewtesting.h"

using namespace view_testing;
using platform::Cell;
using platform::render_frame;
using platform::Screen;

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

// The capabilities of a terminal the tests model, read from the tests' own
// entries (tests/terminfo, compiled by the build): the system's database
// may say otherwise from one release to the next. The test fails when the
// entry is not among the tests' own, where the system's would be read.
platform::TerminalCapabilities test_entry(const char *term) {
  char hashed[3];
  std::snprintf(hashed, sizeof hashed, "%02x", static_cast<unsigned char>(term[0]));
  bool compiled = false;
  for (const std::string &directory : {std::string(1, term[0]), std::string(hashed)})
    compiled =
        compiled ||
        access((std::string(TEST_TERMINFO) + "/" + directory + "/" + term).c_str(), R_OK) == 0;
  EXPECT_TRUE(compiled) << "no entry for " << term << " among the tests' own in " << TEST_TERMINFO
                        << ": add it to tests/terminfo/kinds.ti";
  const char *outer = std::getenv("TERMINFO");
  std::string kept = outer ? outer : "";
  setenv("TERMINFO", TEST_TERMINFO, 1);
  platform::TerminalCapabilities caps = platform::read_capabilities(term);
  if (outer)
    setenv("TERMINFO", kept.c_str(), 1);
  else
    unsetenv("TERMINFO");
  EXPECT_TRUE(caps.known) << "the tests' entry for " << term << " in " << TEST_TERMINFO
                          << " was not read";
  return caps;
}

// The renderer's options as the program takes them from the tests' entry.
platform::RenderOptions options_for(const char *term, const char *color_term = nullptr) {
  return platform::render_options_for(test_entry(term), term, color_term, false);
}

// A terminal's standard capabilities as infocmp prints them from the
// system's database, one a line: name, name#number or name=string. The
// map holds the number or the string, as infocmp writes it.
std::map<std::string, std::string> infocmp_entry(const std::string &term) {
  std::map<std::string, std::string> capabilities;
  FILE *output = popen(("infocmp -1 '" + term + "' 2>/dev/null").c_str(), "r");
  if (!output) return capabilities;
  char line[4096];
  while (std::fgets(line, sizeof line, output)) {
    std::string text(line);
    // Comments and the line of names do not start with a tab.
    if (text.empty() || text[0] != '\t') continue;
    text = text.substr(1, text.find_last_not_of(",\n"));
    std::size_t separator = text.find_first_of("#=");
    capabilities[text.substr(0, separator)] =
        separator == std::string::npos ? "" : text.substr(separator + 1);
  }
  pclose(output);
  return capabilities;
}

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

// ---- Terminals as their terminfo entries tell them ----

TEST(Capabilities, AreReadFromTheTerminfoEntry) {
  struct Entry {
    const char *term;
    int colours;
    bool bce, rmam, loses_cursor;
  };
  const Entry entries[] = {
      {"xterm", 8, true, true, false},    {"xterm-256color", 256, true, true, false},
      {"screen", 8, false, false, false}, {"linux", 8, true, true, false},
      {"dvtm", 8, false, false, true},    {"eterm-color", 8, false, false, true},
  };
  for (const Entry &e : entries) {
    platform::TerminalCapabilities caps = test_entry(e.term);
    EXPECT_EQ(caps.colours, e.colours) << e.term;
    EXPECT_EQ(caps.background_erase && caps.erase_characters, e.bce) << e.term;
    EXPECT_TRUE(caps.auto_margins) << e.term;
    EXPECT_EQ(caps.auto_margins_off, e.rmam) << e.term;
    EXPECT_TRUE(caps.insert_characters) << e.term;
    EXPECT_EQ(caps.alt_screen_loses_cursor, e.loses_cursor) << e.term;
  }
  // rep only in ECMA-48's form, the glyph then ESC [ and the count less one.
  const std::pair<const char *, bool> repeats[] = {
      {"xterm-256color", true}, {"xterm", true},    {"screen", false},
      {"linux", false},         {"tvi9065", false},
  };
  for (auto [term, rep] : repeats) {
    platform::TerminalCapabilities caps = test_entry(term);
    EXPECT_EQ(caps.repeat_glyph, rep) << term;
    EXPECT_EQ(platform::render_options_for(caps, term, nullptr, false).repeat_glyphs, rep) << term;
  }
  for (const char *unknown : {"no-such-terminal", ""})
    EXPECT_FALSE(platform::read_capabilities(unknown).known) << "'" << unknown << "'";
  EXPECT_FALSE(platform::read_capabilities(nullptr).known);
}

// The system's own entries of the terminals users run the programs in are
// read as infocmp prints them, whatever this release's database says.
TEST(Capabilities, AreReadAsTheSystemsEntriesSayThem) {
  const char *terms[] = {"xterm", "xterm-256color", "tmux-256color", "screen",
                         "linux", "st-256color",    "vte",           "putty",
                         "dvtm",  "eterm-color",    "tvi9065"};
  for (const char *term : terms) {
    std::map<std::string, std::string> entry = infocmp_entry(term);
    ASSERT_FALSE(entry.empty())
        << "infocmp found no entry for " << term
        << " in the system's database: install the Debian packages ncurses-bin and "
           "ncurses-term";
    auto has = [&](const char *name) { return entry.count(name) > 0; };
    platform::TerminalCapabilities caps = platform::read_capabilities(term);
    ASSERT_TRUE(caps.known) << term;
    long colours = has("colors") ? std::strtol(entry["colors"].c_str(), nullptr, 0) : -1;
    EXPECT_EQ(caps.colours, colours > 0 ? colours : -1) << term;
    EXPECT_EQ(caps.background_erase, has("bce")) << term;
    EXPECT_EQ(caps.erase_characters, has("ech")) << term;
    EXPECT_EQ(caps.auto_margins, has("am")) << term;
    EXPECT_EQ(caps.auto_margins_off, has("rmam")) << term;
    EXPECT_EQ(caps.insert_characters, has("ich") || has("ich1")) << term;
    EXPECT_EQ(caps.repeat_glyph, has("rep") && entry["rep"] == "%p1%c\\E[%p2%{1}%-%db")
        << term << ": rep=" << entry["rep"];
    EXPECT_EQ(caps.alt_screen_loses_cursor,
              has("smcup") && entry["smcup"].find("?1049") == std::string::npos)
        << term << ": smcup=" << entry["smcup"];
  }
}

// Without an entry the options are the ones every terminal had before.
TEST(Capabilities, GiveTheRenderersOptions) {
  struct Want {
    const char *term, *color_term;
    bool gnu_screen, true_color, bright_as_bold, background_erase, autowrap_stays;
  };
  const Want cases[] = {
      {"no-such-terminal", nullptr, false, false, false, false, false},
      {"no-such-terminal", "truecolor", false, true, false, false, false},
      {"xterm-256color", "truecolor", false, true, false, true, false},
      {"xterm-256color", "24bit", true, false, false, true, false},
      {"xterm", nullptr, false, false, true, true, false},
      {"screen", "truecolor", true, false, true, false, true},
      {"dvtm", "truecolor", false, false, true, false, true},
      {"eterm-color", "24bit", false, false, true, false, true},
      {"linux", nullptr, false, false, true, true, false},
  };
  for (const Want &w : cases) {
    bool unknown = std::strcmp(w.term, "no-such-terminal") == 0;
    platform::TerminalCapabilities caps =
        unknown ? platform::read_capabilities(w.term) : test_entry(w.term);
    platform::RenderOptions o =
        platform::render_options_for(caps, w.term, w.color_term, w.gnu_screen);
    std::string where =
        std::string(w.term) + ", COLORTERM " + (w.color_term ? w.color_term : "unset");
    EXPECT_EQ(o.true_color, w.true_color) << where;
    EXPECT_EQ(o.bright_as_bold, w.bright_as_bold) << where;
    EXPECT_EQ(o.background_erase, w.background_erase) << where;
    EXPECT_EQ(o.autowrap_stays, w.autowrap_stays) << where;
  }
}

// Eight colours have no SGR 90-97: bold with 30-37 shows the bright ones,
// and only a reset ends the bold.
TEST(Capabilities, EightColoursMakeBrightColoursBold) {
  platform::RenderOptions o = options_for("dvtm");
  struct Change {
    int attr, previous;
    const char *sgr;
  };
  const Change changes[] = {
      {0x1F, -1, "\x1b[0;1;37;44m"}, {0x1F, 0x17, "\x1b[1m"},  {0x4F, 0x1F, "\x1b[41m"},
      {0x17, 0x1F, "\x1b[0;37;44m"}, {0x1E, 0x1F, "\x1b[33m"}, {0x4E, 0x17, "\x1b[1;33;41m"},
      {0x07, 0x4F, "\x1b[0;37;40m"}, {0x17, 0x07, "\x1b[44m"},
  };
  for (const Change &c : changes)
    EXPECT_EQ(platform::sgr_for(c.attr, c.previous, o), c.sgr)
        << std::hex << c.attr << " after " << c.previous;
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
  using platform::Charset;
  struct Run {
    int from, to;
    unsigned char ch, attr;
  };
  struct RunCase {
    const char *name;
    Charset set;
    bool fixed_wrap;        // autowrap stays on: the last cell is inserted
    std::vector<Run> runs;  // on row 25, over a blank screen
    const char *sent, *not_sent;
  };
  const RunCase cases[] = {
      {"six letters", Charset::latin1, false, {{10, 15, 'x', 0x1F}}, "x\x1b[5b", "xx"},
      {"five letters are written",
       Charset::latin1,
       false,
       {{10, 14, 'x', 0x1F}},
       "xxxxx",
       "\x1b[4b"},
      {"up to the right margin", Charset::ascii, false, {{60, 80, 'x', 0x1F}}, "x\x1b[20b", "xx"},
      {"a colour between",
       Charset::latin1,
       false,
       {{10, 17, 'x', 0x1F}, {18, 25, 'x', 0x4E}},
       "x\x1b[7b\x1b[93;41mx\x1b[7b",
       "xx"},
      {"line drawing", Charset::latin1, false, {{10, 19, 0xC4, 0x1F}}, "\x1b(0q\x1b[9b", "qq"},
      {"a letter from 0xA0 up",
       Charset::latin1,
       false,
       {{10, 19, 0x82, 0x1F}},
       "\xe9\xe9\xe9",
       "b"},
      {"blanks before more",
       Charset::latin9,
       false,
       {{10, 21, ' ', 0x4E}, {22, 22, 'y', 0x4E}},
       " \x1b[11by",
       "X"},
      {"blanks at the end are erased",
       Charset::latin1,
       false,
       {{60, 79, ' ', 0x4E}},
       "\x1b[20X",
       "b"},
      {"short of the last cell",
       Charset::latin1,
       true,
       {{70, 80, 'x', 0x1F}},
       "x\x1b[9b",
       "\x1b[10b"},
      {"not in UTF-8", Charset::utf8, false, {{10, 29, 'x', 0x1F}}, "xxxxxxxxxxxxxxxxxxxx", "b"},
  };
  for (const RunCase &c : cases) {
    Terminal t;
    t.options = options_for("xterm-256color");
    ASSERT_TRUE(t.options.repeat_glyphs) << "the entry of xterm-256color has rep";
    t.options.characters = t.term.characters = c.set;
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

// ---- Typed-ahead keys: one frame, every key in order ----

// Writes all of `bytes`, however slowly the pipe takes them.
void write_all(int fd, const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
}

// Reads whatever the terminal received within `ms`; true if anything came.
bool drain(int master, int ms) {
  pollfd p{master, POLLIN, 0};
  bool any = false;
  char buf[4096];
  while (::poll(&p, 1, ms) > 0 && ::read(master, buf, sizeof buf) > 0) {
    any = true;
    ms = 0;
  }
  return any;
}

// Until the keyboard's pipe is empty: the program has read every byte. Gives
// up after ten seconds, so that a program that died fails the test instead.
void wait_until_read(int pipe_fd, int master) {
  int unread = 1;
  for (int tries = 0; unread > 0 && tries < 10000; ++tries) {
    drain(master, 1);
    ASSERT_EQ(::ioctl(pipe_fd, FIONREAD, &unread), 0);
  }
  ASSERT_EQ(unread, 0) << "the program stopped reading its keys";
}

struct TypedAhead {
  std::vector<int> codes;  // as getch gave them
  int frames = -1;         // frames sent while they were handled, and after
};

// The child: every key changes the screen, so every frame has something to
// send. After `keys` codes it reads one more, which makes it idle and draw.
[[noreturn]] void handle_keys(int keys, int results) {
  platform::set_console_device(platform::terminal_device());
  platform::begin_full_screen();
  std::string codes;
  for (int i = 0; i <= keys; ++i) {
    codes += static_cast<char>(getch());
    platform::the_session().virtual_screen.at(1 + i % 80, 1 + i / 80 % 25) =
        Cell{static_cast<unsigned char>('A' + i % 26), 0x07};
  }
  ssize_t ignored = ::write(results, codes.data(), codes.size());
  (void)ignored;
  ::_exit(platform::the_session().frames);
}

// A child whose keyboard is a pipe and whose screen is a terminal of 80x25.
struct KeyboardRun {
  int master = -1, keyboard = -1, results = -1;
  pid_t child = -1;
};

// The keys typed ahead are in the pipe before the child starts: written
// after, they could come after its first getch, which would then draw.
// Its terminal has `size` from the start: resized after the fork, the child
// could ask the size before the change and miss the signal that tells it.
KeyboardRun start_child(int keys, const std::string &typed_ahead = "",
                        winsize size = {25, 80, 0, 0}) {
  KeyboardRun run;
  int slave = -1, input[2], output[2];
  if (::openpty(&run.master, &slave, nullptr, nullptr, &size) != 0 || ::pipe(input) != 0 ||
      ::pipe(output) != 0)
    return run;
  write_all(input[1], typed_ahead);
  run.child = ::fork();
  if (run.child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    handle_keys(keys, output[1]);
  }
  for (int fd : {slave, input[0], output[1]}) ::close(fd);
  run.keyboard = input[1];
  run.results = output[0];
  return run;
}

TypedAhead finish(KeyboardRun &run) {
  TypedAhead out;
  char buf[8192];
  for (ssize_t n; (n = ::read(run.results, buf, sizeof buf)) > 0;)
    for (ssize_t i = 0; i < n; ++i) out.codes.push_back(static_cast<unsigned char>(buf[i]));
  int status = 0;
  drain(run.master, 0);
  ::waitpid(run.child, &status, 0);
  out.frames = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (int fd : {run.master, run.keyboard, run.results}) ::close(fd);
  return out;
}

// Runs getch over a pipe holding `first` and, after a pause once it was all
// read, `then`; then, once the program has drawn and gone quiet, one more key.
TypedAhead run_keys(const std::string &first, const std::string &then, int keys) {
  KeyboardRun run = start_child(keys, first);
  if (run.child < 0) {
    ADD_FAILURE() << "no terminal, pipe or child";
    return {};
  }
  if (!then.empty()) {
    wait_until_read(run.keyboard, run.master);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time to draw, were it to
    write_all(run.keyboard, then);
  }
  wait_until_read(run.keyboard, run.master);
  while (drain(run.master, 100)) {
  }
  write_all(run.keyboard, "q");
  return finish(run);
}

std::vector<int> repeated_codes(const std::vector<int> &codes, int times) {
  std::vector<int> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

std::string repeated_bytes(const std::string &bytes, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += bytes;
  return out;
}

TEST(TypedAhead, KeysOverSeveralReadsGiveOneFrame) {
  // 4500 bytes: the first read ends inside a sequence.
  TypedAhead run = run_keys(repeated_bytes("\x1b[B", 1500), "", 3000);
  std::vector<int> expected = repeated_codes({0, 80}, 1500);
  expected.push_back('q');
  EXPECT_EQ(run.codes, expected);
  EXPECT_EQ(run.frames, 1);
}

TEST(TypedAhead, AKeyStillArrivingHoldsTheFrameBack) {
  TypedAhead run = run_keys(repeated_bytes("\x1b[6~", 50) + "\x1b[6",
                            std::string("~").append(repeated_bytes("\x1b[5~", 50)), 202);
  std::vector<int> expected = repeated_codes({0, 81}, 51);
  std::vector<int> back = repeated_codes({0, 73}, 50);
  expected.insert(expected.end(), back.begin(), back.end());
  expected.push_back('q');
  EXPECT_EQ(run.codes, expected);
  EXPECT_EQ(run.frames, 1);
}

// Reads what the terminal received until it has been quiet for 100 ms.
std::string received(int master) {
  std::string out;
  pollfd p{master, POLLIN, 0};
  char buf[4096];
  for (ssize_t n; ::poll(&p, 1, 100) > 0 && (n = ::read(master, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// The size is asked once and kept until the terminal says it changed: a
// resize without its signal goes unseen, one with it is taken at once.
// While the notice shows, keys are dropped rather than carried out unseen.
TEST(TerminalSize, IsAskedAgainWhenTheTerminalSignalsAResize) {
  KeyboardRun run = start_child(2);
  ASSERT_GE(run.child, 0) << "no terminal, pipe or child";
  write_all(run.keyboard, "a");
  ASSERT_NE(received(run.master), "");
  winsize small{20, 60, 0, 0};
  ASSERT_EQ(::ioctl(run.master, TIOCSWINSZ, &small), 0);
  write_all(run.keyboard, "b");
  std::string frame = received(run.master);
  EXPECT_NE(frame, "") << "the key's frame";
  EXPECT_EQ(frame.find("too small"), std::string::npos)
      << "the size was asked again without a resize signal";
  ASSERT_EQ(::kill(run.child, SIGWINCH), 0);
  EXPECT_NE(received(run.master).find("too small"), std::string::npos)
      << "the resize signal went unseen";
  write_all(run.keyboard, "c");
  wait_until_read(run.keyboard, run.master);
  winsize large{25, 80, 0, 0};
  ASSERT_EQ(::ioctl(run.master, TIOCSWINSZ, &large), 0);
  ASSERT_EQ(::kill(run.child, SIGWINCH), 0);
  EXPECT_NE(received(run.master), "") << "the screen drawn again";
  write_all(run.keyboard, "d");
  EXPECT_EQ(finish(run).codes, (std::vector<int>{'a', 'b', 'd'}));
}

// F5 while the notice shows leaves the program, whatever it was waiting for.
TEST(TerminalSize, F5LeavesWhileTheTerminalIsTooSmall) {
  KeyboardRun run = start_child(5, "", winsize{23, 80, 0, 0});
  ASSERT_GE(run.child, 0) << "no terminal, pipe or child";
  write_all(run.keyboard, "a");
  EXPECT_NE(received(run.master).find("or press F5 to leave."), std::string::npos);
  write_all(run.keyboard, "\x1b[15~");
  TypedAhead out = finish(run);
  EXPECT_EQ(out.codes, std::vector<int>{}) << "no key reached the program";
  EXPECT_EQ(out.frames, 0) << "exit status";
}

}  // namespace
