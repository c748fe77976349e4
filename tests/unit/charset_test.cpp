// The terminal's character set: every code page 437 glyph in UTF-8, in
// 8-bit sets read through the C library's conversion (ISO-8859-1, -2, -5,
// -7, -15, KOI8-R, CP1251) and in ASCII, the frames drawn in each (no byte
// 0x80-0x9F ever reaches an 8-bit terminal, nothing above 0x7F an ASCII
// one), and the names of UTF-8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/cp437.h"
#include "core/renderer.h"
#include "core/screen.h"
#include "tests/support/charsets.h"
#include "tests/support/termmodel.h"

namespace {

using platform::Charset;
using platform::GlyphSet;
using platform_test::all_sets;
using platform_test::use_set;

// The first byte of `bytes` the set must never receive, as "0x9b at 12";
// empty when there is none. ESC and the moves' CR, BS and LF are the
// renderer's own.
std::string forbidden_byte(Charset set, const std::string &bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    bool control = (b < 0x20 && b != 0x1b && b != '\r' && b != '\b' && b != '\n') || b == 0x7f;
    bool c1 = set != Charset::utf8 && b >= 0x80 && b < 0xa0;
    bool high = set == Charset::ascii && b >= 0x80;
    if (control || c1 || high) return std::to_string(b) + " at " + std::to_string(i);
  }
  return {};
}

// The character a UTF-8 glyph code stands for, decoded here on its own.
char32_t utf8_char(const platform::GlyphCode &g) {
  auto b = [&](int i) { return static_cast<unsigned char>(g.bytes[i]); };
  if (g.length == 1) return b(0);
  if (g.length == 2) return (b(0) & 0x1f) << 6 | (b(1) & 0x3f);
  return (b(0) & 0x0f) << 12 | (b(1) & 0x3f) << 6 | (b(2) & 0x3f);
}

bool is_box_drawing(char32_t c) { return c >= 0x2500 && c <= 0x259f; }  // lines, blocks, shades

// ---- The glyph tables, all 256 bytes in every set ----

TEST(Charset, NoGlyphIsAControlInAnySet) {
  for (const char *name : all_sets)
    for (Charset set = use_set(name);
         const platform::GlyphTable *table :
         {&platform::glyph_codes(set), &platform::plain_glyph_codes(set)})
      for (int b = 0; b < 256; ++b) {
        const platform::GlyphCode &g = (*table)[b];
        std::string bytes(g.bytes, g.length);
        ASSERT_GE(g.length, 1) << name << " byte " << b;
        EXPECT_EQ(forbidden_byte(set, bytes), "") << name << " byte " << b;
        EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << name << " byte " << b;
      }
}

TEST(Charset, Utf8SendsEveryGlyphExactly) {
  for (int b = 0; b < 256; ++b) {
    const platform::GlyphCode &g = platform::glyph_codes(Charset::utf8)[b];
    EXPECT_EQ(utf8_char(g), platform::cp437_to_unicode(static_cast<unsigned char>(b))) << b;
    EXPECT_EQ(g.set, GlyphSet::either) << b;
    EXPECT_EQ(platform::plain_glyph_codes(Charset::utf8)[b].length, g.length) << b;
  }
}

// Off UTF-8: the set's own character where it has the glyph, line drawing
// for the lines, shades and blocks, printable ASCII for everything else.
TEST(Charset, EightBitAndAsciiShowTheirOwnCharactersAndLineDrawing) {
  for (const char *name : all_sets) {
    Charset set = use_set(name);
    for (int b = 0; b < 256 && set != Charset::utf8; ++b) {
      char32_t glyph = platform::cp437_to_unicode(static_cast<unsigned char>(b));
      const platform::GlyphCode &g = platform::glyph_codes(set)[b];
      const platform::GlyphCode &plain = platform::plain_glyph_codes(set)[b];
      char32_t shown = platform_test::glyph_shown(set, static_cast<unsigned char>(b));
      std::string what = std::string(name) + " byte " + std::to_string(b);
      ASSERT_EQ(g.length, 1) << what;
      if (platform::byte_for(set, glyph) >= 0x20) {
        EXPECT_EQ(shown, glyph) << what;
      } else if (is_box_drawing(glyph)) {
        EXPECT_EQ(g.set, GlyphSet::line_drawing) << what;
        EXPECT_TRUE(is_box_drawing(shown)) << what;
      } else if (g.set != GlyphSet::line_drawing) {
        EXPECT_TRUE(g.bytes[0] >= 0x20 && g.bytes[0] < 0x7f) << what;
      }
      // Plain text never switches: ASCII in place of line drawing.
      EXPECT_NE(plain.set, GlyphSet::line_drawing) << what;
      if (g.set != GlyphSet::line_drawing) {
        EXPECT_EQ(plain.bytes[0], g.bytes[0]) << what;
      }
    }
  }
}

TEST(Charset, StandInsForTheLinesAndLettersTheSetSlack) {
  struct StandIn {
    const char *set;
    unsigned char byte;
    char32_t shown;  // on the terminal
    char plain;      // where no set is switched: the set's own byte, or ASCII
  };
  const StandIn cases[] = {
      {"ISO-8859-1", 0xCD, U'─', '='},  // ═ double lines are single
      {"ISO-8859-1", 0xBA, U'│', '|'},  // ║
      {"ISO-8859-1", 0xC9, U'┌', '+'},  // ╔
      {"ISO-8859-1", 0xBB, U'┐', '+'},  // ╗
      {"ISO-8859-1", 0xC8, U'└', '+'},  // ╚
      {"ISO-8859-1", 0xBC, U'┘', '+'},  // ╝
      {"ISO-8859-1", 0xCE, U'┼', '+'},  // ╬
      {"ISO-8859-1", 0xB5, U'┤', '+'},  // ╡
      {"ISO-8859-1", 0xD2, U'┬', '+'},  // ╥
      {"ISO-8859-1", 0xC1, U'┴', '+'},  // ┴
      {"ISO-8859-1", 0xC3, U'├', '+'},  // ├
      {"ISO-8859-1", 0xB0, U'▒', '#'},  // ░ every shade is the checkerboard
      {"ISO-8859-1", 0xB2, U'▒', '#'},  // ▓
      {"ISO-8859-1", 0xDB, U'▒', '#'},  // █ and the blocks too
      {"ISO-8859-1", 0x82, U'é', '\xe9'},
      {"ISO-8859-1", 0xAB, U'½', '\xbd'},
      {"ISO-8859-1", 0x9C, U'£', '\xa3'},
      {"ISO-8859-1", 0xE3, U'π', 'p'},   // through line drawing
      {"ISO-8859-1", 0xE2, U'G', 'G'},   // Γ
      {"ISO-8859-1", 0x01, U'o', 'o'},   // ☺
      {"ISO-8859-15", 0xAB, U'?', '?'},  // ½ is œ's place there
      {"ISO-8859-15", 0x82, U'é', '\xe9'},
      {"ASCII", 0x82, U'e', 'e'},
      {"ASCII", 0x9C, U'£', 'L'},  // line drawing has £
      {"ASCII", 0xF8, U'°', 'o'},
      {"ASCII", 0xFF, U' ', ' '},  // no-break space
      {"ASCII", 0xCD, U'─', '='},
      {"ISO-8859-2", 0x82, U'é', '\xe9'},
      {"ISO-8859-2", 0x84, U'ä', '\xe4'},
      {"ISO-8859-2", 0x8E, U'Ä', '\xc4'},
      {"ISO-8859-2", 0xE1, U'ß', '\xdf'},
      {"ISO-8859-2", 0xE3, U'π', 'p'},  // through line drawing
      {"ISO-8859-2", 0x85, U'a', 'a'},  // à
      {"ISO-8859-7", 0xE3, U'π', '\xf0'},
      {"ISO-8859-7", 0xE4, U'Σ', '\xd3'},
      {"ISO-8859-7", 0xEA, U'Ω', '\xd9'},
      {"ISO-8859-7", 0xE0, U'α', '\xe1'},
      {"ISO-8859-7", 0xE1, U'B', 'B'},  // ß is no Greek β
      {"ISO-8859-7", 0x9C, U'£', '\xa3'},
      {"ISO-8859-7", 0x82, U'e', 'e'},  // é
      {"ISO-8859-5", 0xFF, U'\u00a0', '\xa0'},
      {"ISO-8859-5", 0x82, U'e', 'e'},
      {"ISO-8859-5", 0xC4, U'─', '-'},
      // KOI8-R has the double lines from 0xA0 up; its single ones, its
      // shades and ° are at 0x80-0x9F and go as line drawing or ASCII.
      {"KOI8-R", 0xCD, U'═', '\xa0'},
      {"KOI8-R", 0xC9, U'╔', '\xa5'},
      {"KOI8-R", 0xC4, U'─', '-'},
      {"KOI8-R", 0xB0, U'▒', '#'},
      {"KOI8-R", 0xF8, U'°', 'o'},
      {"KOI8-R", 0xF6, U'/', '/'},  // ÷
      // CP1251's bullet is 0x95, among its letters at 0x80-0x9F.
      {"CP1251", 0xF8, U'°', '\xb0'},
      {"CP1251", 0xAE, U'«', '\xab'},
      {"CP1251", 0x07, U'*', '*'},
      {"CP1251", 0xE3, U'π', 'p'},
  };
  for (const StandIn &c : cases) {
    Charset set = use_set(c.set);
    EXPECT_EQ(platform_test::glyph_shown(set, c.byte), c.shown) << c.set << " " << int(c.byte);
    EXPECT_EQ(platform::plain_glyph_codes(set)[c.byte].bytes[0], c.plain)
        << c.set << " " << int(c.byte);
  }
}

TEST(Charset, TheNamesOfUtf8) {
  const std::pair<const char *, bool> names[] = {
      {"UTF-8", true},       {"utf8", true},    {"Utf_8", true},
      {"ISO-8859-1", false}, {"KOI8-R", false}, {"ANSI_X3.4-1968", false},
      {"", false},           {"UTF-16", false}, {"A-NAME-LONGER-THAN-ANY-SET-UTF8", false},
  };
  for (const auto &[name, utf8] : names) EXPECT_EQ(platform::names_utf8(name), utf8) << name;
}

// ---- Frames ----

struct Terminal {
  platform::TermView shown;
  platform_test::TermModel term;
  platform::RenderOptions options;

  explicit Terminal(Charset set) {
    options.characters = set;
    term.characters = set;
  }

  // Draws `s`, replays the frame, and says what went wrong, if anything.
  std::string draw(const platform::Screen &s) {
    std::string frame = platform::render_frame(s, shown, options);
    std::string bad = forbidden_byte(options.characters, frame);
    if (!bad.empty()) return "forbidden byte " + bad;
    if (options.characters == Charset::utf8 && frame.find("\x1b(") != std::string::npos)
      return "a set switched in UTF-8";
    platform_test::replay(term, frame);
    return platform_test::screen_difference(term, s);
  }
};

// All 256 bytes, 16 to a row, in the viewer's frame of shades and blocks.
platform::Screen whole_code_page() {
  platform::Screen s;
  s.attr = 0x4f;
  for (platform::Cell &c : s.cells) c = {0xb1, 0x4f};
  for (int b = 0; b < 256; ++b)
    s.at(3 + (b % 16) * 4, 3 + b / 16) = {static_cast<unsigned char>(b), 0x1f};
  s.x = 10;
  s.y = 20;
  return s;
}

TEST(Charset, TheWholeCodePageShowsInEverySet) {
  for (const char *name : all_sets) {
    Terminal t(use_set(name));
    EXPECT_EQ(t.draw(whole_code_page()), "") << name;
    EXPECT_FALSE(t.shown.line_drawing) << name;
  }
}

// Random screens of every byte, changed a little, a lot, or moved by rows,
// so that every way of drawing (rows moved, cells rewritten to move the
// cursor, a row from its second column, rows run into rows by autowrap)
// meets every set, on a terminal that erases in the selected background and
// on one that cannot turn autowrap off, each with and without REP.
TEST(Charset, RandomFramesShowExactlyAndSendNoForbiddenByte) {
  for (const char *name : all_sets)
    for (auto [fixed_wrap, repeats] :
         {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
      std::minstd_rand random(7);
      std::uniform_int_distribution<int> byte(0, 255), pick(0, 9), col(1, 80), row(1, 25);
      Terminal t(use_set(name));
      t.options.repeat_glyphs = t.term.repeats = repeats;
      t.options.background_erase = t.term.background_erase = !fixed_wrap;
      t.options.autowrap_stays = t.options.insert_characters = fixed_wrap;
      t.term.autowrap_fixed = t.term.wraps_at_once = fixed_wrap;
      platform::Screen s = whole_code_page();
      for (int frame = 0; frame < 300; ++frame) {
        switch (pick(random) % 4) {
          case 0:  // a few cells, mostly line drawing and letters
            for (int i = pick(random); i >= 0; --i)
              s.at(col(random), row(random)).ch = static_cast<unsigned char>(
                  pick(random) < 5 ? 0xb0 + byte(random) % 48 : byte(random));
            break;
          case 1: {  // rows move up, a new one comes in
            int top = row(random);
            for (int r = top; r < 25; ++r)
              for (int c = 1; c <= 80; ++c) s.at(c, r) = s.at(c, r + 1);
            for (int c = 1; c <= 80; ++c)
              s.at(c, 25) = {static_cast<unsigned char>(byte(random)), 0x1f};
            break;
          }
          case 2:  // a run of one glyph with another between
            for (int c = col(random), n = pick(random) * 8; n > 0 && c <= 80; --n, ++c)
              s.at(c, row(random) / 2 + 1).ch = static_cast<unsigned char>(n % 7 ? 0xcd : 'q');
            break;
          default:  // colours
            s.at(col(random), row(random)).attr = static_cast<unsigned char>(byte(random) & 0x7f);
        }
        s.x = col(random);
        s.y = row(random);
        // Now and then drawn in full, with autowrap carrying rows into rows.
        if (frame % 10 == 9) t.shown.valid = false;
        std::string wrong = t.draw(s);
        ASSERT_EQ(wrong, "") << name << (fixed_wrap ? ", autowrap fixed," : "")
                             << (repeats ? ", REP," : "") << " frame " << frame;
      }
    }
}

}  // namespace
