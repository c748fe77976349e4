// Text from outside the program (a command's words, the spooler's, names)
// as it is written to the terminal: every control shows as a glyph, in
// every character set.
#include "core/visibletext.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/charsets.h"

namespace {

using platform::Charset;
using platform_test::all_sets;
using platform_test::use_set;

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
    const char *from, *to;  // at most one 8-bit set
    std::string text, shown;
  };
  const TextCase cases[] = {
      {"a title, a clear and a colour", "UTF-8", "UTF-8", "\x1b]0;PWNED\x07\x1b[2J\x1b[31mred",
       "\u2190]0;PWNED\u2022\u2190[2J\u2190[31mred"},
      {"CR, LF, BS, TAB, DEL", "UTF-8", "UTF-8", "a\rb\nc\bd\te\x7f",
       "a\u266ab\u25d9c\u25d8d\u25cbe\u2302"},
      {"NUL is the blank of code page 437", "UTF-8", "UTF-8", std::string("a\0b", 3), "a b"},
      {"a C1 control in UTF-8", "UTF-8", "UTF-8",
       "a\xc2\x9b"
       "b\xc2\x85",
       "a?b?"},
      {"a bare CSI byte in UTF-8", "UTF-8", "UTF-8",
       "red\x9b"
       "2J",
       "red?2J"},
      {"broken and cut-off UTF-8", "UTF-8", "UTF-8", "\xc3(\xe2\x82", "?(??"},
      {"UTF-8 text stays", "UTF-8", "UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a C1 byte in latin-1", "ISO-8859-1", "ISO-8859-1",
       "a\x9b"
       "b\x85\xe9",
       "a?b?\xe9"},
      {"controls in latin-1", "ISO-8859-1", "ISO-8859-1", "\x1b[2J\r", "<[2J?"},
      {"latin-9 euro stays", "ISO-8859-15", "ISO-8859-15",
       "\xa4"
       "5",
       "\xa4"
       "5"},
      {"ascii reads UTF-8 and shows its nearest", "ASCII", "ASCII", "caf\xc3\xa9\xe2\x95\x94",
       "cafe+"},
      {"ascii, a byte above 0x7F", "ASCII", "ASCII", "\x9b\xe9", "??"},
      {"a UTF-8 name in latin-1", "UTF-8", "ISO-8859-1", "caf\xc3\xa9\xe2\x99\xaa\xe2\x82\xac",
       "caf\xe9??"},
      {"a UTF-8 name in latin-9", "UTF-8", "ISO-8859-15", "\xe2\x82\xac\xc2\xbd", "\xa4?"},
      {"a UTF-8 name in ascii", "UTF-8", "ASCII", "\xc3\xa9\xe2\x99\xaa", "e?"},
      {"a UTF-8 name in greek", "UTF-8", "ISO-8859-7", "\xcf\x80\xce\xa3\xc3\xa9\xe2\x99\xaa",
       "\xf0\xd3"
       "e?"},
      {"a greek name in UTF-8", "ISO-8859-7", "UTF-8", "\xf0\xd3", "\xcf\x80\xce\xa3"},
      {"lines of KOI8-R at 0x80-0x9F", "KOI8-R", "KOI8-R", "\x80\xa0\xc1", "?\xa0\xc1"},
  };
  for (const TextCase &c : cases) {
    Charset from = use_set(c.from), to = use_set(c.to);
    EXPECT_EQ(platform::visible_text(c.text, from, to), c.shown) << c.what;
  }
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
  auto check = [&](Charset from, Charset to, const std::string &what) {
    for (const std::string &text : texts)
      if (std::string where = any_control(to, platform::visible_text(text, from, to));
          !where.empty()) {
        ADD_FAILURE() << what << ": byte " << where << " from " << testing::PrintToString(text);
        return;
      }
  };
  const Charset utf8 = Charset::utf8, ascii = Charset::ascii;
  for (auto [from, to] : {std::pair{utf8, utf8}, {utf8, ascii}, {ascii, utf8}, {ascii, ascii}})
    check(from, to, std::to_string(int(from)) + " to " + std::to_string(int(to)));
  // Each 8-bit set to and from itself, UTF-8 and ASCII.
  for (const char *name : all_sets)
    if (Charset set = use_set(name); set == Charset::eight_bit)
      for (auto [from, to] :
           {std::pair{set, set}, {set, utf8}, {set, ascii}, {utf8, set}, {ascii, set}})
        check(
            from, to,
            std::string(name) + " " + std::to_string(int(from)) + " to " + std::to_string(int(to)));
}

}  // namespace
