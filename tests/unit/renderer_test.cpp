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

#include "platform/core/cp437.h"
#include "platform/core/renderer.h"
#include "platform/dos/consoledevice.h"
#include "platform/terminal/capabilities.h"
#include "platform/terminal/session.h"
#include "tests/support/termmodel.h"
#include "viewtesting.h"

using namespace viewtesting;
using platform::cell;
using platform::renderframe;
using platform::screen;

namespace {

// A terminal the frames go to, with what the renderer believes it shows.
struct terminal {
  platform::termview shown;
  platformtest::termmodel term;
  platform::renderoptions options;

  explicit terminal(int columns = 80, bool truecolor = false, int rows = 25) {
    options.columns = term.cols = columns;
    options.rows = term.rows = rows;
    options.truecolor = truecolor;
  }

  std::string draw(const screen &s) {
    std::string frame = renderframe(s, shown, options);
    platformtest::replay(term, frame);
    return frame;
  }
};

// A kind of terminal: its terminfo entry, and the model of what it does.
// Where the entry cannot turn autowrap off, the model keeps it on and wraps
// at once, the least a renderer may count on.
struct terminalkind {
  const char *term;
  int colours;
  bool backgrounderase;
  bool autowrapfixed;
  bool repeats;  // REP
};

const terminalkind kinds[] = {
    {"xterm", 8, true, false, true},  {"xterm-256color", 16, true, false, true}, {"linux", 8, true, false, false},
    {"screen", 8, false, true, false}, {"dvtm", 8, false, true, false},          {"eterm-color", 8, false, true, false},
};

// The capabilities of a terminal the tests model, read from the tests' own
// entries (tests/terminfo, compiled by the build): the system's database
// may say otherwise from one release to the next. The test fails when the
// entry is not among the tests' own, where the system's would be read.
platform::terminalcapabilities testentry(const char *term) {
  char hashed[3];
  std::snprintf(hashed, sizeof hashed, "%02x", static_cast<unsigned char>(term[0]));
  bool compiled = false;
  for (const std::string &directory : {std::string(1, term[0]), std::string(hashed)})
    compiled = compiled || access((std::string(TEST_TERMINFO) + "/" + directory + "/" + term).c_str(), R_OK) == 0;
  EXPECT_TRUE(compiled) << "no entry for " << term << " among the tests' own in " << TEST_TERMINFO
                        << ": add it to tests/terminfo/kinds.ti";
  const char *outer = std::getenv("TERMINFO");
  std::string kept = outer ? outer : "";
  setenv("TERMINFO", TEST_TERMINFO, 1);
  platform::terminalcapabilities caps = platform::readcapabilities(term);
  if (outer)
    setenv("TERMINFO", kept.c_str(), 1);
  else
    unsetenv("TERMINFO");
  EXPECT_TRUE(caps.known) << "the tests' entry for " << term << " in " << TEST_TERMINFO << " was not read";
  return caps;
}

// The renderer's options as the program takes them from the tests' entry.
platform::renderoptions optionsfor(const char *term, const char *colorterm = nullptr) {
  return platform::renderoptionsfor(testentry(term), term, colorterm, false);
}

// A terminal's standard capabilities as infocmp prints them from the
// system's database, one a line: name, name#number or name=string. The
// map holds the number or the string, as infocmp writes it.
std::map<std::string, std::string> infocmpentry(const std::string &term) {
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
    capabilities[text.substr(0, separator)] = separator == std::string::npos ? "" : text.substr(separator + 1);
  }
  pclose(output);
  return capabilities;
}

terminal terminalof(const terminalkind &kind, int columns = 80, int rows = 25) {
  terminal t(columns, false, rows);
  int width = t.options.columns, height = rows;
  t.options = optionsfor(kind.term);
  t.options.columns = width;
  t.options.rows = height;
  t.term.colours = kind.colours;
  t.term.backgrounderase = kind.backgrounderase;
  t.term.autowrapfixed = t.term.wrapsatonce = kind.autowrapfixed;
  t.term.repeats = kind.repeats;
  return t;
}

const screen &current() { return platformtest::screen(); }

// Below the screen a taller terminal keeps what the clear left there: blanks
// in the default colours, whatever rows moved above them.
std::string belowthescreen(platformtest::termmodel &term) {
  for (int row = platform::screenrows + 1; row <= term.rows; ++row)
    for (int col = 1; col <= term.cols; ++col) {
      const platformtest::termcell &c = platformtest::shownat(term, col, row);
      if (c.glyph != U' ' || c.bg != -1) return "row " + std::to_string(row) + " column " + std::to_string(col);
    }
  return {};
}

// Lines of 76 printable characters: words and single spaces, or with
// `nospaces` a run as unlike any other line as text gets.
std::string randomtext(int lines, unsigned seed, bool nospaces = false) {
  std::minstd_rand random(seed);
  std::uniform_int_distribution<int> printable(0x21, 0x7e), wordend(0, 5);
  std::string text;
  for (int i = 0; i < lines; ++i) {
    for (int col = 0; col < 76; ++col)
      text += static_cast<char>(!nospaces && col > 0 && text.back() != ' ' && wordend(random) == 0 ? ' ' : printable(random));
    text += '\n';
  }
  return text;
}

// Lines of 0 to 150 characters, words and spaces, as most text files have.
std::string variedtext(int lines, unsigned seed) {
  std::minstd_rand random(seed);
  std::uniform_int_distribution<int> length(0, 150), letter('a', 'z'), wordend(0, 5);
  std::string text;
  for (int i = 0; i < lines; ++i) {
    int n = length(random);
    for (int col = 0; col < n; ++col) text += col > 0 && text.back() != ' ' && wordend(random) == 0 ? ' ' : static_cast<char>(letter(random));
    text += '\n';
  }
  return text;
}

// The bytes the cells that changed take as glyphs: no frame can be smaller.
std::size_t floorbetween(const screen &before, const screen &after) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < after.cells.size(); ++i)
    if (!(before.cells[i] == after.cells[i])) bytes += platform::cp437utf8(after.cells[i].ch).size();
  return bytes;
}

// The glyphs a frame writes, its control sequences left out.
int glyphsin(const std::string &frame) {
  int glyphs = 0;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(frame[i]);
    if (b == 0x1b && i + 1 < frame.size() && frame[i + 1] != '[') {
      ++i;
    } else if (b == 0x1b) {
      for (i += 2; i < frame.size() && (frame[i] == ';' || (frame[i] >= '0' && frame[i] <= '9')); ++i) {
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
  void openrandom(int lines, unsigned seed = 1, bool nospaces = false) {
    drawviewscreen();
    load("random.txt", randomtext(lines, seed, nospaces));
  }
};

TEST_F(Renderer, AFrameIdenticalToTheLastSendsNothing) {
  openrandom(200);
  for (int columns : {80, 100}) {
    terminal t(columns);
    ASSERT_NE(t.draw(current()), "");
    EXPECT_EQ(t.draw(current()), "") << columns << " columns";
    shift(1);
    ASSERT_NE(t.draw(current()), "");
    EXPECT_EQ(t.draw(current()), "") << "after a moved block, " << columns << " columns";
    EXPECT_EQ(platformtest::screendifference(t.term, current()), "");
    displayfile();
  }
}

struct shiftcase {
  const char *name;
  int interval;
  int columns;
};

void PrintTo(const shiftcase &c, std::ostream *os) { *os << c.name; }

class OneRowShift : public Renderer, public ::testing::WithParamInterface<shiftcase> {};

// The 21 rows that stay are moved on the terminal; what is sent besides is
// the row that came in: its text and the frame's two cells.
TEST_P(OneRowShift, GoesOutAsAScrollPlusOneRow) {
  const shiftcase &c = GetParam();
  openrandom(200);
  shift(22);
  terminal t(c.columns);
  t.draw(current());
  shift(c.interval);
  int newrow = c.interval > 0 ? 23 : 2;
  std::string frame = t.draw(current());
  EXPECT_EQ(platformtest::screendifference(t.term, current()), "");
  EXPECT_EQ(occurrences(frame, "\x1b[M") + occurrences(frame, "\x1b[L"), 2) << "one line deleted, one inserted";
  EXPECT_LE(glyphsin(frame), 80) << "no more than one row's glyphs";
  std::string text = platformtest::rowtext(newrow, 2, 77);
  EXPECT_NE(frame.find(text), std::string::npos) << "the new row goes out in one piece";
}

const shiftcase shiftcases[] = {
    {"DownOn80Columns", 1, 80},
    {"UpOn80Columns", -1, 80},
    {"DownOn132Columns", 1, 132},
    {"UpOn132Columns", -1, 132},
};

INSTANTIATE_TEST_SUITE_P(Viewer, OneRowShift, ::testing::ValuesIn(shiftcases),
                         [](const auto &info) { return std::string(info.param.name); });

// Short lines make many rows cheap to draw in place, but never as cheap as
// a page drawn again: the cost of drawing in place, counted until it is as
// high as the move's, once passed for the cheaper of the two.
TEST_F(Renderer, EveryOneRowMoveOverShortLinesGoesOutAsAScroll) {
  drawviewscreen();
  load("varied.txt", variedtext(600, 3));
  terminal t = terminalof(kinds[1]);
  t.draw(current());
  for (int step = 1; step <= 400; ++step) {
    int interval = step <= 300 ? 1 : -1;
    shift(interval);
    std::string frame = t.draw(current());
    std::string where = (interval > 0 ? "Down " : "Up ") + std::to_string(step);
    ASSERT_EQ(platformtest::screendifference(t.term, current()), "") << where;
    EXPECT_LE(glyphsin(frame), 80) << where << ": no more than one row's glyphs";
  }
}

// Terminals differ in the foreground they give inserted blanks (some the
// default, which shows in the cursor), so a row that comes in is drawn in
// full even when it is blank and the colours selected are its own.
TEST_F(Renderer, ABlankRowComingInIsDrawnInFull) {
  drawviewscreen();
  load("gaps.txt", randomtext(44, 3) + "\n" + randomtext(30, 4));
  terminal t;
  t.draw(current());
  shift(22);
  ASSERT_NE(t.draw(current()), "");
  ASSERT_EQ(t.shown.attr, 0x1F) << "the page's colours are selected";
  shift(1);
  ASSERT_EQ(platformtest::rowtext(23, 2, 79), std::string(78, ' '));
  std::string frame = t.draw(current());
  EXPECT_EQ(platformtest::screendifference(t.term, current()), "");
  EXPECT_EQ(glyphsin(frame), 80);
}

// Past column 80 a wider terminal's cursor goes on, where an 80-column one
// stays: a move relative to it must not assume either.
TEST_F(Renderer, MovesAfterTheLastColumnHoldOnAnyWidth) {
  for (int columns : {80, 81, 132}) {
    platformtest::reset();
    screen &s = platform::thesession().virtualscreen;
    terminal t(columns);
    t.draw(s);
    s.at(80, 5) = cell{'a', 0x1F};
    s.at(79, 6) = cell{'b', 0x1F};
    s.at(80, 7) = cell{'c', 0x1F};
    s.at(80, 8) = cell{'d', 0x1F};
    s.x = 78;
    s.y = 8;
    t.draw(s);
    EXPECT_EQ(platformtest::screendifference(t.term, s), "") << columns << " columns";
  }
}

// A new page of such text changes nearly every cell of the page area; the
// frame may cost little more than those cells' glyphs: a cursor move at each
// row's start, and the odd cell that happens to stay the same.
TEST_F(Renderer, PageChangesCostLittleMoreThanTheCellsThatChange) {
  openrandom(400, 1, true);
  terminal t;
  t.draw(current());
  struct move {
    const char *name;
    int interval;
  };
  for (move m : {move{"PgDn", 22}, move{"PgDn", 22}, move{"PgUp", -22}, move{"End", 0}, move{"PgUp", -22}}) {
    screen before = current();
    shift(m.interval);
    std::size_t floor = floorbetween(before, current());
    std::string frame = t.draw(current());
    EXPECT_EQ(platformtest::screendifference(t.term, current()), "") << m.name;
    EXPECT_LE(frame.size(), floor + floor / 10) << m.name << ": floor " << floor;
  }
}

// A full redraw on a terminal as wide as the screen lets autowrap carry each
// row into the next: from turning it on to turning it off again, nothing but
// glyphs and colours. A wider terminal would not wrap at column 80.
TEST_F(Renderer, AFullRedrawRunsItsRowsTogether) {
  openrandom(200);
  for (int columns : {80, 100}) {
    terminal t(columns);
    std::string frame = t.draw(current());
    EXPECT_EQ(platformtest::screendifference(t.term, current()), "") << columns << " columns";
    std::size_t on = frame.find("\x1b[?7h"), off = frame.find("\x1b[?7l");
    if (columns > 80) {
      EXPECT_EQ(on, std::string::npos) << columns << " columns";
      continue;
    }
    ASSERT_NE(on, std::string::npos);
    ASSERT_NE(off, std::string::npos);
    std::string rows = frame.substr(on + 5, off - on - 5);
    for (std::size_t at = rows.find('\x1b'); at != std::string::npos; at = rows.find('\x1b', at + 1)) {
      std::size_t end = rows.find_first_not_of("[0123456789;", at + 1);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(rows[end], 'm') << "a cursor move at byte " << at;
    }
    // A carriage return may end them: it settles the wrap the last glyph left pending.
    EXPECT_EQ(rows.find_first_of("\r\n\b"), rows.back() == '\r' ? rows.size() - 1 : std::string::npos);
  }
}

// What a shell, or anything else run on the terminal, may leave there.
void scramble(terminal &t, unsigned seed) {
  for (std::size_t i = 0; i < t.term.cells.size(); ++i)
    t.term.cells[i] = platformtest::termcell{static_cast<char32_t>('!' + (seed + i) % 90), int(seed % 16),
                                             int(seed / 16 % 8)};
  t.term.x = t.term.y = 0;
  t.shown.valid = false;
}

// Viewer-like steps: page moves, redraws, panels over the page, the frame
// drawn again, and now and then the terminal lost to something else.
void randomstep(std::minstd_rand &random, terminal &t) {
  switch (random() % 12) {
    case 0: case 1: shift(1); break;
    case 2: case 3: shift(-1); break;
    case 4: shift(22); break;
    case 5: shift(-22); break;
    case 6: shift(0); break;
    case 7: displayfile(); break;
    case 8: drawopenscreen(); break;
    case 9: redrawpage(); break;
    case 10: drawviewscreen(); redrawpage(); break;
    default: scramble(t, static_cast<unsigned>(random())); break;
  }
}

TEST_F(Renderer, EveryFrameReplaysToExactlyTheScreen) {
  struct setup {
    int columns, rows;
    bool truecolor;
    int lines;
  };
  const setup setups[] = {{80, 25, false, 300}, {80, 40, true, 40}, {132, 25, false, 300}, {81, 30, true, 25}};
  for (setup s : setups) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      openrandom(s.lines, seed);
      terminal t(s.columns, s.truecolor, s.rows);
      std::minstd_rand random(seed);
      for (int step = 0; step < 250; ++step) {
        randomstep(random, t);
        t.draw(current());
        std::string where = std::to_string(s.columns) + "x" + std::to_string(s.rows) + ", seed " +
                            std::to_string(seed) + ", step " + std::to_string(step);
        ASSERT_EQ(platformtest::screendifference(t.term, current()), "") << where;
        ASSERT_EQ(belowthescreen(t.term), "") << where;
        ASSERT_EQ(t.draw(current()), "") << "a second frame of the same screen, " << where;
      }
    }
  }
}

// What a terminal one row short shows: the screen's rows but the top one,
// or but the bottom one while the cursor is on the top row.
screen withoutonerow(const screen &s) {
  screen window;
  int hidden = s.y == 1 ? 0 : 1;
  for (int row = 1; row < platform::screenrows; ++row)
    for (int col = 1; col <= platform::screencols; ++col) window.at(col, row) = s.at(col, row + hidden);
  window.x = s.x;
  window.y = s.y - hidden;
  return window;
}

TEST_F(Renderer, OnATerminalOneRowShortEveryFrameReplaysToTheRowsShown) {
  for (const terminalkind &kind : kinds) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
      openrandom(300, seed);
      terminal t = terminalof(kind, 80, 24);
      std::minstd_rand random(seed);
      for (int step = 0; step < 200; ++step) {
        randomstep(random, t);
        screen shown = withoutonerow(current());
        t.draw(shown);
        std::string where =
            std::string(kind.term) + ", seed " + std::to_string(seed) + ", step " + std::to_string(step);
        ASSERT_EQ(platformtest::screendifference(t.term, shown), "") << where;
        ASSERT_EQ(t.draw(shown), "") << "a second frame of the same rows, " << where;
      }
    }
  }
}

// ---- Terminals as their terminfo entries tell them ----

TEST(Capabilities, AreReadFromTheTerminfoEntry) {
  struct entry {
    const char *term;
    int colours;
    bool bce, rmam, losescursor;
  };
  const entry entries[] = {
      {"xterm", 8, true, true, false},   {"xterm-256color", 256, true, true, false},
      {"screen", 8, false, false, false}, {"linux", 8, true, true, false},
      {"dvtm", 8, false, false, true},   {"eterm-color", 8, false, false, true},
  };
  for (const entry &e : entries) {
    platform::terminalcapabilities caps = testentry(e.term);
    EXPECT_EQ(caps.colours, e.colours) << e.term;
    EXPECT_EQ(caps.backgrounderase && caps.erasecharacters, e.bce) << e.term;
    EXPECT_TRUE(caps.automargins) << e.term;
    EXPECT_EQ(caps.automarginsoff, e.rmam) << e.term;
    EXPECT_TRUE(caps.insertcharacters) << e.term;
    EXPECT_EQ(caps.altscreenlosescursor, e.losescursor) << e.term;
  }
  // rep only in ECMA-48's form, the glyph then ESC [ and the count less one.
  const std::pair<const char *, bool> repeats[] = {
      {"xterm-256color", true}, {"xterm", true}, {"screen", false}, {"linux", false}, {"tvi9065", false},
  };
  for (auto [term, rep] : repeats) {
    platform::terminalcapabilities caps = testentry(term);
    EXPECT_EQ(caps.repeatglyph, rep) << term;
    EXPECT_EQ(platform::renderoptionsfor(caps, term, nullptr, false).repeatglyphs, rep) << term;
  }
  for (const char *unknown : {"no-such-terminal", ""})
    EXPECT_FALSE(platform::readcapabilities(unknown).known) << "'" << unknown << "'";
  EXPECT_FALSE(platform::readcapabilities(nullptr).known);
}

// The system's own entries of the terminals users run the programs in are
// read as infocmp prints them, whatever this release's database says.
TEST(Capabilities, AreReadAsTheSystemsEntriesSayThem) {
  const char *terms[] = {"xterm", "xterm-256color", "tmux-256color", "screen", "linux", "st-256color",
                         "vte",   "putty",          "dvtm",          "eterm-color", "tvi9065"};
  for (const char *term : terms) {
    std::map<std::string, std::string> entry = infocmpentry(term);
    ASSERT_FALSE(entry.empty()) << "infocmp found no entry for " << term
                                << " in the system's database: install the Debian packages ncurses-bin and "
                                   "ncurses-term";
    auto has = [&](const char *name) { return entry.count(name) > 0; };
    platform::terminalcapabilities caps = platform::readcapabilities(term);
    ASSERT_TRUE(caps.known) << term;
    long colours = has("colors") ? std::strtol(entry["colors"].c_str(), nullptr, 0) : -1;
    EXPECT_EQ(caps.colours, colours > 0 ? colours : -1) << term;
    EXPECT_EQ(caps.backgrounderase, has("bce")) << term;
    EXPECT_EQ(caps.erasecharacters, has("ech")) << term;
    EXPECT_EQ(caps.automargins, has("am")) << term;
    EXPECT_EQ(caps.automarginsoff, has("rmam")) << term;
    EXPECT_EQ(caps.insertcharacters, has("ich") || has("ich1")) << term;
    EXPECT_EQ(caps.repeatglyph, has("rep") && entry["rep"] == "%p1%c\\E[%p2%{1}%-%db")
        << term << ": rep=" << entry["rep"];
    EXPECT_EQ(caps.altscreenlosescursor, has("smcup") && entry["smcup"].find("?1049") == std::string::npos)
        << term << ": smcup=" << entry["smcup"];
  }
}

// Without an entry the options are the ones every terminal had before.
TEST(Capabilities, GiveTheRenderersOptions) {
  struct want {
    const char *term, *colorterm;
    bool gnuscreen, truecolor, brightasbold, backgrounderase, autowrapstays;
  };
  const want cases[] = {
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
  for (const want &w : cases) {
    bool unknown = std::strcmp(w.term, "no-such-terminal") == 0;
    platform::terminalcapabilities caps = unknown ? platform::readcapabilities(w.term) : testentry(w.term);
    platform::renderoptions o = platform::renderoptionsfor(caps, w.term, w.colorterm, w.gnuscreen);
    std::string where = std::string(w.term) + ", COLORTERM " + (w.colorterm ? w.colorterm : "unset");
    EXPECT_EQ(o.truecolor, w.truecolor) << where;
    EXPECT_EQ(o.brightasbold, w.brightasbold) << where;
    EXPECT_EQ(o.backgrounderase, w.backgrounderase) << where;
    EXPECT_EQ(o.autowrapstays, w.autowrapstays) << where;
  }
}

// Eight colours have no SGR 90-97: bold with 30-37 shows the bright ones,
// and only a reset ends the bold.
TEST(Capabilities, EightColoursMakeBrightColoursBold) {
  platform::renderoptions o = optionsfor("dvtm");
  struct change {
    int attr, previous;
    const char *sgr;
  };
  const change changes[] = {
      {0x1F, -1, "\x1b[0;1;37;44m"}, {0x1F, 0x17, "\x1b[1m"},        {0x4F, 0x1F, "\x1b[41m"},
      {0x17, 0x1F, "\x1b[0;37;44m"}, {0x1E, 0x1F, "\x1b[33m"},       {0x4E, 0x17, "\x1b[1;33;41m"},
      {0x07, 0x4F, "\x1b[0;37;40m"}, {0x17, 0x07, "\x1b[44m"},
  };
  for (const change &c : changes)
    EXPECT_EQ(platform::sgrfor(c.attr, c.previous, o), c.sgr) << std::hex << c.attr << " after " << c.previous;
}

TEST_F(Renderer, EveryFrameReplaysExactlyOnEveryKindOfTerminal) {
  for (const terminalkind &kind : kinds) {
    for (auto [columns, rows] : {std::pair{80, 25}, std::pair{100, 30}}) {
      for (unsigned seed = 1; seed <= 2; ++seed) {
        drawviewscreen();
        load("varied.txt", seed == 1 ? variedtext(300, seed) : randomtext(300, seed));
        terminal t = terminalof(kind, columns, rows);
        std::minstd_rand random(seed);
        for (int step = 0; step < 150; ++step) {
          randomstep(random, t);
          t.draw(current());
          std::string where = std::string(kind.term) + " " + std::to_string(columns) + "x" + std::to_string(rows) +
                              ", seed " + std::to_string(seed) + ", step " + std::to_string(step);
          ASSERT_EQ(platformtest::screendifference(t.term, current()), "") << where;
          ASSERT_EQ(belowthescreen(t.term), "") << where;
          ASSERT_EQ(t.draw(current()), "") << "a second frame of the same screen, " << where;
        }
      }
    }
  }
}

// Short lines leave most of a page blank: where the terminal erases in the
// selected background, those blanks are not sent one by one.
TEST_F(Renderer, BlanksAreErasedWhereTheTerminalErasesInTheBackground) {
  std::string text, lines = randomtext(300, 5);
  for (std::size_t at = 0; at < lines.size(); at += 77) text += lines.substr(at, 20) + "\n";
  drawviewscreen();
  load("short.txt", text);
  terminal erasing = terminalof(kinds[1]), plain;
  std::string first = erasing.draw(current());
  EXPECT_EQ(platformtest::screendifference(erasing.term, current()), "");
  EXPECT_LT(glyphsin(first), 80 * 2 + 23 * 2 + 22 * 20 + 10) << "the frame and the text, hardly a blank";
  EXPECT_GT(glyphsin(plain.draw(current())), 80 * 25 - 10) << "without background erase every cell is written";
  EXPECT_EQ(platformtest::screendifference(plain.term, current()), "");
  struct move {
    const char *name;
    int interval;
  };
  for (move m : {move{"Down", 1}, move{"Up", -1}, move{"PgDn", 22}, move{"PgUp", -22}, move{"Down", 1}}) {
    shift(m.interval);
    std::string frame = erasing.draw(current());
    EXPECT_EQ(platformtest::screendifference(erasing.term, current()), "") << m.name;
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
  std::string lines = randomtext(60, 7, true), text;
  for (int i = 0; i < 60; ++i) text += (i % 2 == 0 ? lines.substr(i * 77, 76) : lines.substr(i * 77, 4)) + "\n";
  drawviewscreen();
  load("alternating.txt", text);
  terminal erasing = terminalof(kinds[1]);
  erasing.draw(current());
  for (int interval : {21, -21}) {
    shift(interval);
    std::string frame = erasing.draw(current());
    EXPECT_EQ(platformtest::screendifference(erasing.term, current()), "") << interval;
    // Half the rows take their 76 characters, half their 4 and an erase;
    // each a move and a colour or two besides.
    EXPECT_LT(glyphsin(frame), 11 * 76 + 11 * 4 + 40) << interval << ": " << ::testing::PrintToString(frame);
  }
}

// Where autowrap cannot be turned off, writing the terminal's last cell
// could scroll it: the cell is pushed into place by an inserted one.
TEST_F(Renderer, TheLastCellIsInsertedWhereAutowrapStaysOn) {
  openrandom(100);
  terminal t = terminalof(kinds[5]);
  std::string frame = t.draw(current());
  EXPECT_EQ(platformtest::screendifference(t.term, current()), "");
  EXPECT_NE(frame.find("\b\x1b[@"), std::string::npos);
  terminal wider = terminalof(kinds[5], 81);
  EXPECT_EQ(wider.draw(current()).find("\x1b[@"), std::string::npos) << "column 80 is not the last there";
  EXPECT_EQ(platformtest::screendifference(wider.term, current()), "");
  // Rows in colours of their own: no row runs into the next, and after the
  // last column of each the cursor may be on either row.
  screen stripes;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) stripes.at(col, row) = cell{static_cast<unsigned char>('a' + row), static_cast<unsigned char>(row % 2 ? 0x1F : 0x4E)};
  terminal striped = terminalof(kinds[5]);
  striped.draw(stripes);
  EXPECT_EQ(platformtest::screendifference(striped.term, stripes), "");
}

// Where the entry has rep, a run of one glyph in one colour goes out as the
// glyph and ESC [ n b when that is shorter: straight after the glyph, within
// the row, short of the terminal's last cell; and as curses sends it, off
// UTF-8 and only for glyphs of one byte below 0x80.
TEST(RepeatedGlyphs, GoOutAsTheGlyphAndACountWhereThatIsShorter) {
  using platform::charset;
  struct run {
    int from, to;
    unsigned char ch, attr;
  };
  struct runcase {
    const char *name;
    charset set;
    bool fixedwrap;  // autowrap stays on: the last cell is inserted
    std::vector<run> runs;  // on row 25, over a blank screen
    const char *sent, *notsent;
  };
  const runcase cases[] = {
      {"six letters", charset::latin1, false, {{10, 15, 'x', 0x1F}}, "x\x1b[5b", "xx"},
      {"five letters are written", charset::latin1, false, {{10, 14, 'x', 0x1F}}, "xxxxx", "\x1b[4b"},
      {"up to the right margin", charset::ascii, false, {{60, 80, 'x', 0x1F}}, "x\x1b[20b", "xx"},
      {"a colour between", charset::latin1, false, {{10, 17, 'x', 0x1F}, {18, 25, 'x', 0x4E}},
       "x\x1b[7b\x1b[93;41mx\x1b[7b", "xx"},
      {"line drawing", charset::latin1, false, {{10, 19, 0xC4, 0x1F}}, "\x1b(0q\x1b[9b", "qq"},
      {"a letter from 0xA0 up", charset::latin1, false, {{10, 19, 0x82, 0x1F}}, "\xe9\xe9\xe9", "b"},
      {"blanks before more", charset::latin9, false, {{10, 21, ' ', 0x4E}, {22, 22, 'y', 0x4E}}, " \x1b[11by", "X"},
      {"blanks at the end are erased", charset::latin1, false, {{60, 79, ' ', 0x4E}}, "\x1b[20X", "b"},
      {"short of the last cell", charset::latin1, true, {{70, 80, 'x', 0x1F}}, "x\x1b[9b", "\x1b[10b"},
      {"not in UTF-8", charset::utf8, false, {{10, 29, 'x', 0x1F}}, "xxxxxxxxxxxxxxxxxxxx", "b"},
  };
  for (const runcase &c : cases) {
    terminal t;
    t.options = optionsfor("xterm-256color");
    ASSERT_TRUE(t.options.repeatglyphs) << "the entry of xterm-256color has rep";
    t.options.characters = t.term.characters = c.set;
    t.options.autowrapstays = t.options.insertcharacters = c.fixedwrap;
    t.term.autowrapfixed = t.term.wrapsatonce = c.fixedwrap;
    screen s;
    for (cell &each : s.cells) each = cell{' ', 0x17};
    s.x = s.y = 1;
    t.draw(s);
    for (const run &r : c.runs)
      for (int col = r.from; col <= r.to; ++col) s.at(col, 25) = cell{r.ch, r.attr};
    s.x = 65;  // reached by a move from where the run left the cursor
    s.y = 25;
    std::string frame = t.draw(s);
    EXPECT_EQ(platformtest::screendifference(t.term, s), "") << c.name;
    EXPECT_NE(frame.find(c.sent), std::string::npos) << c.name << ": " << ::testing::PrintToString(frame);
    EXPECT_EQ(frame.find(c.notsent), std::string::npos) << c.name << ": " << ::testing::PrintToString(frame);
    EXPECT_EQ(t.draw(s), "") << c.name;
    t.options.repeatglyphs = false;
    t.shown.valid = false;
    EXPECT_FALSE(std::regex_search(t.draw(s), std::regex("\x1b\\[[0-9]*b"))) << c.name << ", without rep";
    EXPECT_EQ(platformtest::screendifference(t.term, s), "") << c.name << ", without rep";
  }
}

// ---- Typed-ahead keys: one frame, every key in order ----

// Writes all of `bytes`, however slowly the pipe takes them.
void writeall(int fd, const std::string &bytes) {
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
void waituntilread(int pipefd, int master) {
  int unread = 1;
  for (int tries = 0; unread > 0 && tries < 10000; ++tries) {
    drain(master, 1);
    ASSERT_EQ(::ioctl(pipefd, FIONREAD, &unread), 0);
  }
  ASSERT_EQ(unread, 0) << "the program stopped reading its keys";
}

struct typedahead {
  std::vector<int> codes;  // as getch gave them
  int frames = -1;         // frames sent while they were handled, and after
};

// The child: every key changes the screen, so every frame has something to
// send. After `keys` codes it reads one more, which makes it idle and draw.
[[noreturn]] void handlekeys(int keys, int results) {
  platform::setconsoledevice(platform::terminaldevice());
  platform::beginfullscreen();
  std::string codes;
  for (int i = 0; i <= keys; ++i) {
    codes += static_cast<char>(getch());
    platform::thesession().virtualscreen.at(1 + i % 80, 1 + i / 80 % 25) = cell{static_cast<unsigned char>('A' + i % 26), 0x07};
  }
  ssize_t ignored = ::write(results, codes.data(), codes.size());
  (void)ignored;
  ::_exit(platform::thesession().frames);
}

// A child whose keyboard is a pipe and whose screen is a terminal of 80x25.
struct keyboardrun {
  int master = -1, keyboard = -1, results = -1;
  pid_t child = -1;
};

// The keys typed ahead are in the pipe before the child starts: written
// after, they could come after its first getch, which would then draw.
// Its terminal has `size` from the start: resized after the fork, the child
// could ask the size before the change and miss the signal that tells it.
keyboardrun startchild(int keys, const std::string &typedahead = "", winsize size = {25, 80, 0, 0}) {
  keyboardrun run;
  int slave = -1, input[2], output[2];
  if (::openpty(&run.master, &slave, nullptr, nullptr, &size) != 0 || ::pipe(input) != 0 || ::pipe(output) != 0)
    return run;
  writeall(input[1], typedahead);
  run.child = ::fork();
  if (run.child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    handlekeys(keys, output[1]);
  }
  for (int fd : {slave, input[0], output[1]}) ::close(fd);
  run.keyboard = input[1];
  run.results = output[0];
  return run;
}

typedahead finish(keyboardrun &run) {
  typedahead out;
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
typedahead runkeys(const std::string &first, const std::string &then, int keys) {
  keyboardrun run = startchild(keys, first);
  if (run.child < 0) {
    ADD_FAILURE() << "no terminal, pipe or child";
    return {};
  }
  if (!then.empty()) {
    waituntilread(run.keyboard, run.master);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time to draw, were it to
    writeall(run.keyboard, then);
  }
  waituntilread(run.keyboard, run.master);
  while (drain(run.master, 100)) {
  }
  writeall(run.keyboard, "q");
  return finish(run);
}

std::vector<int> repeatedcodes(const std::vector<int> &codes, int times) {
  std::vector<int> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

std::string repeatedbytes(const std::string &bytes, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += bytes;
  return out;
}

TEST(TypedAhead, KeysOverSeveralReadsGiveOneFrame) {
  // 4500 bytes: the first read ends inside a sequence.
  typedahead run = runkeys(repeatedbytes("\x1b[B", 1500), "", 3000);
  std::vector<int> expected = repeatedcodes({0, 80}, 1500);
  expected.push_back('q');
  EXPECT_EQ(run.codes, expected);
  EXPECT_EQ(run.frames, 1);
}

TEST(TypedAhead, AKeyStillArrivingHoldsTheFrameBack) {
  typedahead run = runkeys(repeatedbytes("\x1b[6~", 50) + "\x1b[6", std::string("~").append(repeatedbytes("\x1b[5~", 50)), 202);
  std::vector<int> expected = repeatedcodes({0, 81}, 51);
  std::vector<int> back = repeatedcodes({0, 73}, 50);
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
  for (ssize_t n; ::poll(&p, 1, 100) > 0 && (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// The size is asked once and kept until the terminal says it changed: a
// resize without its signal goes unseen, one with it is taken at once.
// While the notice shows, keys are dropped rather than carried out unseen.
TEST(TerminalSize, IsAskedAgainWhenTheTerminalSignalsAResize) {
  keyboardrun run = startchild(2);
  ASSERT_GE(run.child, 0) << "no terminal, pipe or child";
  writeall(run.keyboard, "a");
  ASSERT_NE(received(run.master), "");
  winsize small{20, 60, 0, 0};
  ASSERT_EQ(::ioctl(run.master, TIOCSWINSZ, &small), 0);
  writeall(run.keyboard, "b");
  std::string frame = received(run.master);
  EXPECT_NE(frame, "") << "the key's frame";
  EXPECT_EQ(frame.find("too small"), std::string::npos) << "the size was asked again without a resize signal";
  ASSERT_EQ(::kill(run.child, SIGWINCH), 0);
  EXPECT_NE(received(run.master).find("too small"), std::string::npos) << "the resize signal went unseen";
  writeall(run.keyboard, "c");
  waituntilread(run.keyboard, run.master);
  winsize large{25, 80, 0, 0};
  ASSERT_EQ(::ioctl(run.master, TIOCSWINSZ, &large), 0);
  ASSERT_EQ(::kill(run.child, SIGWINCH), 0);
  EXPECT_NE(received(run.master), "") << "the screen drawn again";
  writeall(run.keyboard, "d");
  EXPECT_EQ(finish(run).codes, (std::vector<int>{'a', 'b', 'd'}));
}

// F5 while the notice shows leaves the program, whatever it was waiting for.
TEST(TerminalSize, F5LeavesWhileTheTerminalIsTooSmall) {
  keyboardrun run = startchild(5, "", winsize{23, 80, 0, 0});
  ASSERT_GE(run.child, 0) << "no terminal, pipe or child";
  writeall(run.keyboard, "a");
  EXPECT_NE(received(run.master).find("or press F5 to leave."), std::string::npos);
  writeall(run.keyboard, "\x1b[15~");
  typedahead out = finish(run);
  EXPECT_EQ(out.codes, std::vector<int>{}) << "no key reached the program";
  EXPECT_EQ(out.frames, 0) << "exit status";
}

}  // namespace
