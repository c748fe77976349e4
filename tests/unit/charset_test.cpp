// The terminal's character set: every code page 437 glyph in UTF-8,
// ISO-8859-1/-15 and ASCII, the frames drawn in each (no byte 0x80-0x9F
// ever reaches an 8-bit terminal, nothing above 0x7F an ASCII one), keys
// and names read in each, and the set the locale names.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/cp437.h"
#include "core/keydecoder.h"
#include "core/renderer.h"
#include "core/screen.h"
#include "core/visibletext.h"
#include "services/filenames.h"
#include "terminal/localecharset.h"
#include "tests/support/termmodel.h"

namespace {

using platform::Charset;
using platform::GlyphSet;

constexpr Charset all_sets[] = {Charset::utf8, Charset::latin1, Charset::latin9, Charset::ascii};

const char *name_of(Charset set) {
  switch (set) {
    case Charset::utf8: return "UTF-8";
    case Charset::latin1: return "ISO-8859-1";
    case Charset::latin9: return "ISO-8859-15";
    case Charset::ascii: return "ASCII";
  }
  return "?";
}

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
  for (Charset set : all_sets)
    for (const platform::GlyphTable *table :
         {&platform::glyph_codes(set), &platform::plain_glyph_codes(set)})
      for (int b = 0; b < 256; ++b) {
        const platform::GlyphCode &g = (*table)[b];
        std::string bytes(g.bytes, g.length);
        ASSERT_GE(g.length, 1) << name_of(set) << " byte " << b;
        EXPECT_EQ(forbidden_byte(set, bytes), "") << name_of(set) << " byte " << b;
        EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << name_of(set) << " byte " << b;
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
  for (Charset set : {Charset::latin1, Charset::latin9, Charset::ascii})
    for (int b = 0; b < 256; ++b) {
      char32_t glyph = platform::cp437_to_unicode(static_cast<unsigned char>(b));
      const platform::GlyphCode &g = platform::glyph_codes(set)[b];
      const platform::GlyphCode &plain = platform::plain_glyph_codes(set)[b];
      char32_t shown = platform_test::glyph_shown(set, static_cast<unsigned char>(b));
      std::string what = std::string(name_of(set)) + " byte " + std::to_string(b);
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

TEST(Charset, StandInsForTheLinesAndLettersTheSetSlack) {
  struct StandIn {
    Charset set;
    unsigned char byte;
    char32_t shown;  // on the terminal
    char plain;      // where no set is switched
  };
  const StandIn cases[] = {
      {Charset::latin1, 0xCD, U'─', '='},  // ═ double lines are single
      {Charset::latin1, 0xBA, U'│', '|'},  // ║
      {Charset::latin1, 0xC9, U'┌', '+'},  // ╔
      {Charset::latin1, 0xBB, U'┐', '+'},  // ╗
      {Charset::latin1, 0xC8, U'└', '+'},  // ╚
      {Charset::latin1, 0xBC, U'┘', '+'},  // ╝
      {Charset::latin1, 0xCE, U'┼', '+'},  // ╬
      {Charset::latin1, 0xB5, U'┤', '+'},  // ╡
      {Charset::latin1, 0xD2, U'┬', '+'},  // ╥
      {Charset::latin1, 0xC1, U'┴', '+'},  // ┴
      {Charset::latin1, 0xC3, U'├', '+'},  // ├
      {Charset::latin1, 0xB0, U'▒', '#'},  // ░ every shade is the checkerboard
      {Charset::latin1, 0xB2, U'▒', '#'},  // ▓
      {Charset::latin1, 0xDB, U'▒', '#'},  // █ and the blocks too
      {Charset::latin1, 0x82, U'é', '\xe9'},
      {Charset::latin1, 0xAB, U'½', '\xbd'},
      {Charset::latin1, 0x9C, U'£', '\xa3'},
      {Charset::latin1, 0xE3, U'π', 'p'},  // through line drawing
      {Charset::latin1, 0xE2, U'G', 'G'},  // Γ
      {Charset::latin1, 0x01, U'o', 'o'},  // ☺
      {Charset::latin9, 0xAB, U'?', '?'},  // ½ is œ's place there
      {Charset::latin9, 0x82, U'é', '\xe9'},
      {Charset::ascii, 0x82, U'e', 'e'},
      {Charset::ascii, 0x9C, U'£', 'L'},  // line drawing has £
      {Charset::ascii, 0xF8, U'°', 'o'},
      {Charset::ascii, 0xFF, U' ', ' '},  // no-break space
      {Charset::ascii, 0xCD, U'─', '='},
  };
  for (const StandIn &c : cases) {
    EXPECT_EQ(platform_test::glyph_shown(c.set, c.byte), c.shown)
        << name_of(c.set) << " " << int(c.byte);
    EXPECT_EQ(platform::plain_glyph_codes(c.set)[c.byte].bytes[0], c.plain)
        << name_of(c.set) << " " << int(c.byte);
  }
}

TEST(Charset, LocaleNamesOfTheirCharacterSet) {
  const std::pair<const char *, Charset> names[] = {
      {"UTF-8", Charset::utf8},
      {"utf8", Charset::utf8},
      {"ISO-8859-1", Charset::latin1},
      {"ISO_8859-1", Charset::latin1},
      {"ISO-8859-15", Charset::latin9},
      {"iso885915", Charset::latin9},
      {"ANSI_X3.4-1968", Charset::ascii},
      {"KOI8-R", Charset::ascii},
      {"ISO-8859-2", Charset::ascii},
      {"", Charset::ascii},
      {"A-NAME-LONGER-THAN-ANY-SET-UTF8", Charset::ascii},
  };
  for (const auto &[name, set] : names) EXPECT_EQ(platform::charset_named(name), set) << name;
}

// The set is told once per process: each locale in a child of its own.
Charset charset_in_child(const char *locale) {
  pid_t child = fork();
  if (child == 0) {
    setenv("LC_ALL", locale, 1);
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
    _exit(static_cast<int>(platform::terminal_charset()));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<Charset>(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
}

TEST(Charset, TheLocaleSelectsTheSet) {
  EXPECT_EQ(charset_in_child("C.UTF-8"), Charset::utf8);
  EXPECT_EQ(charset_in_child("C"), Charset::ascii);
  EXPECT_EQ(charset_in_child("POSIX"), Charset::ascii);
  EXPECT_EQ(charset_in_child(""), Charset::ascii);
  // The name says the set, installed or not.
  EXPECT_EQ(charset_in_child("xx_XX.utf8"), Charset::utf8);
  EXPECT_EQ(charset_in_child("xx_XX.ISO-8859-1@euro"), Charset::latin1);
  EXPECT_EQ(charset_in_child("xx_XX.KOI8-R"), Charset::ascii);
  // Without a set in its name, the installed locale says; none is installed.
  EXPECT_EQ(charset_in_child("xx_XX"), Charset::ascii);
}

// The program's own name comes from whoever started it: written to the
// terminal after the screen is given back, its controls show as glyphs.
TEST(Charset, TheProgramsNameIsShownWithoutControls) {
  const std::pair<const char *, std::string> cases[] = {
      {"C.UTF-8", "ab\u2190]0;x\u2022c?d"},
      {"C", "ab<]0;x*c?d"},
  };
  for (const auto &[locale, expected] : cases) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
      setenv("LC_ALL", locale, 1);
      static char hostile[] =
          "ab\033]0;x\007c\x9b"
          "d";
      program_invocation_short_name = hostile;
      std::string shown = platform::shown_program_name();
      _exit(write(out[1], shown.data(), shown.size()) == static_cast<ssize_t>(shown.size()) ? 0
                                                                                            : 1);
    }
    close(out[1]);
    std::string shown;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
      shown.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(shown, expected) << locale;
  }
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
  for (Charset set : all_sets) {
    Terminal t(set);
    EXPECT_EQ(t.draw(whole_code_page()), "") << name_of(set);
    EXPECT_FALSE(t.shown.line_drawing) << name_of(set);
  }
}

// Random screens of every byte, changed a little, a lot, or moved by rows,
// so that every way of drawing (rows moved, cells rewritten to move the
// cursor, a row from its second column, rows run into rows by autowrap)
// meets every set, on a terminal that erases in the selected background and
// on one that cannot turn autowrap off, each with and without REP.
TEST(Charset, RandomFramesShowExactlyAndSendNoForbiddenByte) {
  for (Charset set : all_sets)
    for (auto [fixed_wrap, repeats] :
         {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
      std::minstd_rand random(7);
      std::uniform_int_distribution<int> byte(0, 255), pick(0, 9), col(1, 80), row(1, 25);
      Terminal t(set);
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
        ASSERT_EQ(wrong, "") << name_of(set) << (fixed_wrap ? ", autowrap fixed," : "")
                             << (repeats ? ", REP," : "") << " frame " << frame;
      }
    }
}

// ---- Keys and names ----

std::vector<int> keys(std::string_view bytes, Charset set) {
  std::vector<int> codes;
  while (!bytes.empty()) {
    platform::DecodedKey k = platform::decode_key(bytes, false, set);
    if (k.need_more) k = platform::decode_key(bytes, true, set);
    if (k.consumed == 0) break;
    codes.insert(codes.end(), k.codes, k.codes + k.count);
    bytes.remove_prefix(k.consumed);
  }
  return codes;
}

TEST(Charset, KeysAreReadInTheSetOfTheTerminal) {
  struct KeyCase {
    const char *what;
    Charset set;
    std::string bytes;
    std::vector<int> codes;
  };
  const KeyCase cases[] = {
      {"e acute", Charset::latin1, "\xe9", {0x82}},
      {"word", Charset::latin1, "caf\xe9!", {'c', 'a', 'f', 0x82, '!'}},
      {"one half", Charset::latin1, "\xbd", {0xab}},
      {"o slash, not in code page 437",
       Charset::latin1,
       "\xf8"
       "a",
       {'a'}},
      {"C1 controls are no keys",
       Charset::latin1,
       "\x9b"
       "2J\x90",
       {'2', 'J'}},
      {"Alt+e acute", Charset::latin1, "\x1b\xe9", {0x82}},
      {"euro sign", Charset::latin9, "\xa4", {}},
      {"oe in one half's place", Charset::latin9, "\xbd", {}},
      {"utf-8 in ascii", Charset::ascii, "\xc3\xa9", {0x82}},
      {"utf-8 as before", Charset::utf8, "\xc3\xa9", {0x82}},
  };
  for (const KeyCase &c : cases) EXPECT_EQ(keys(c.bytes, c.set), c.codes) << c.what;
  // A paste's text too.
  std::string typed;
  bool line_ended = false;
  platform::decode_paste("caf\xe9\x9b\xbd\x1b[201~", line_ended, typed, Charset::latin1);
  EXPECT_EQ(typed, "caf\x82\xab");
  // A lead byte of UTF-8 is a whole character in an 8-bit set: nothing is
  // waited for. Ã has no code page 437 glyph.
  platform::DecodedKey k = platform::decode_key("\xc3", false, Charset::latin1);
  EXPECT_FALSE(k.need_more);
  EXPECT_EQ(k.consumed, 1u);
  EXPECT_EQ(k.count, 0);
}

struct NameCase {
  const char *what;
  Charset set;
  std::string given;  // as the file system and the terminal have it
  std::string shown;  // code page 437
  bool exact;         // the shown name alone opens the file
};

TEST(Charset, NamesAreReadAndOpenedInTheSetOfTheTerminal) {
  const NameCase cases[] = {
      {"latin-1 e acute", Charset::latin1, "caf\xe9.txt", "caf\x82.txt", true},
      {"latin-1 n tilde, u umlaut", Charset::latin1, "se\xf1or\xfc", "se\xa4or\x81", true},
      {"utf-8 bytes in latin-1", Charset::latin1, "caf\xc3\xa9", "caf??", false},
      {"C1 byte in latin-1", Charset::latin1,
       "a\x9b"
       "b",
       "a?b", false},
      {"latin-9 euro", Charset::latin9,
       "\xa4"
       "5",
       "?5", false},
      {"latin-9 one half is oe", Charset::latin9, "\xbd", "?", false},
      {"ascii takes utf-8", Charset::ascii, "caf\xc3\xa9", "caf\x82", true},
      {"ascii, latin-1 byte", Charset::ascii, "caf\xe9", "caf?", false},
  };
  for (const NameCase &c : cases) {
    std::string program = "view", given = c.given;
    char *args[] = {program.data(), given.data()};
    platform::console_arguments(2, args, c.set);
    EXPECT_EQ(std::string(args[1]), c.shown) << c.what;
    EXPECT_EQ(platform::system_name(args[1], c.set), c.given) << c.what;
    std::string typed = c.shown;
    EXPECT_EQ(platform::system_name(typed.c_str(), c.set) == c.given, c.exact) << c.what;
  }
}

TEST(Charset, TypedNamesOpenInTheSetOfTheTerminal) {
  const NameCase cases[] = {
      {"e acute", Charset::latin1, "\xe9", "\x82", true},
      {"one half", Charset::latin1, "\xbd", "\xab", true},
      {"one half in latin-9 has no byte", Charset::latin9, "\xc2\xbd", "\xab", true},
      {"box drawing has no latin-1 byte", Charset::latin1, "\xe2\x95\x94", "\xc9", true},
      {"ascii", Charset::ascii, "\xc3\xa9", "\x82", true},
  };
  for (const NameCase &c : cases)
    EXPECT_EQ(platform::system_name(c.shown.c_str(), c.set), c.given) << c.what;
}

// --- Text from outside, as it is written to the terminal ---

// Where `bytes` hold what a terminal of `set` would take as a control: any
// byte below 0x20, DEL, C1 (U+0080-U+009F in UTF-8, a byte 0x80-0x9F of an
// 8-bit set), and in ASCII any byte above 0x7F. Empty when nothing does.
std::string any_control(Charset set, const std::string &bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    auto next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    bool utf8_c1 = set == Charset::utf8 && b == 0xc2 && next >= 0x80 && next < 0xa0;
    bool c1 = set != Charset::utf8 && b >= 0x80 && b < 0xa0;
    bool high = set == Charset::ascii && b >= 0x80;
    if (b < 0x20 || b == 0x7f || utf8_c1 || c1 || high)
      return std::to_string(b) + " at " + std::to_string(i);
  }
  return {};
}

TEST(Charset, TextFromOutsideShowsItsControlsAsGlyphs) {
  struct TextCase {
    const char *what;
    Charset from, to;
    std::string text, shown;
  };
  const TextCase cases[] = {
      {"a title, a clear and a colour", Charset::utf8, Charset::utf8,
       "\x1b]0;PWNED\x07\x1b[2J\x1b[31mred", "\u2190]0;PWNED\u2022\u2190[2J\u2190[31mred"},
      {"CR, LF, BS, TAB, DEL", Charset::utf8, Charset::utf8, "a\rb\nc\bd\te\x7f",
       "a\u266ab\u25d9c\u25d8d\u25cbe\u2302"},
      {"NUL is the blank of code page 437", Charset::utf8, Charset::utf8, std::string("a\0b", 3),
       "a b"},
      {"a C1 control in UTF-8", Charset::utf8, Charset::utf8,
       "a\xc2\x9b"
       "b\xc2\x85",
       "a?b?"},
      {"a bare CSI byte in UTF-8", Charset::utf8, Charset::utf8,
       "red\x9b"
       "2J",
       "red?2J"},
      {"broken and cut-off UTF-8", Charset::utf8, Charset::utf8, "\xc3(\xe2\x82", "?(??"},
      {"UTF-8 text stays", Charset::utf8, Charset::utf8,
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a C1 byte in latin-1", Charset::latin1, Charset::latin1,
       "a\x9b"
       "b\x85\xe9",
       "a?b?\xe9"},
      {"controls in latin-1", Charset::latin1, Charset::latin1, "\x1b[2J\r", "<[2J?"},
      {"latin-9 euro stays", Charset::latin9, Charset::latin9,
       "\xa4"
       "5",
       "\xa4"
       "5"},
      {"ascii reads UTF-8 and shows its nearest", Charset::ascii, Charset::ascii,
       "caf\xc3\xa9\xe2\x95\x94", "cafe+"},
      {"ascii, a byte above 0x7F", Charset::ascii, Charset::ascii, "\x9b\xe9", "??"},
      {"a UTF-8 name in latin-1", Charset::utf8, Charset::latin1,
       "caf\xc3\xa9\xe2\x99\xaa\xe2\x82\xac", "caf\xe9??"},
      {"a UTF-8 name in latin-9", Charset::utf8, Charset::latin9, "\xe2\x82\xac\xc2\xbd", "\xa4?"},
      {"a UTF-8 name in ascii", Charset::utf8, Charset::ascii, "\xc3\xa9\xe2\x99\xaa", "e?"},
  };
  for (const TextCase &c : cases)
    EXPECT_EQ(platform::visible_text(c.text, c.from, c.to), c.shown) << c.what;
}

// Whatever the bytes, nothing a terminal of the set takes as a control
// comes out: every byte alone and after each other, and random runs.
TEST(Charset, TextFromOutsideNeverCarriesAControl) {
  std::mt19937 random(29);
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  for (int n = 0; n < 2000; ++n) {
    std::string text(1 + random() % 12, '\0');
    for (char &c : text) c = static_cast<char>(random() % 256);
    texts.push_back(text);
  }
  for (Charset from : all_sets)
    for (Charset to : all_sets)
      for (const std::string &text : texts)
        if (std::string where = any_control(to, platform::visible_text(text, from, to));
            !where.empty()) {
          ADD_FAILURE() << name_of(from) << " to " << name_of(to) << ": byte " << where << " from "
                        << testing::PrintToString(text);
          return;
        }
}

}  // namespace
