// Terminals as their terminfo entries tell them: the capabilities read from
// the tests' own entries and from the system's, and the renderer's options
// that follow from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "core/renderer.h"
#include "terminal/capabilities.h"
#include "tests/support/terminfoentry.h"

using platform_test::options_for;
using platform_test::test_entry;

namespace {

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

}  // namespace
