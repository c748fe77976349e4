// The key decoder, row by row: what each terminal family sends, and the DOS
// codes getch must give for it, in every character set the terminal uses.
#include "core/keydecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/charsets.h"

namespace {

using platform::decode_key;
using platform::DecodedKey;
using platform::key_wait_milliseconds;

// Written as separate literals so that "\x1b" never runs into a hex digit.
#define ESC "\x1b"

// Decodes a whole byte string as if it all arrived at once and then nothing
// more came: a key that asks for more is decoded again with expired set.
std::vector<int> decode_all(std::string_view bytes) {
  std::vector<int> codes;
  while (!bytes.empty()) {
    DecodedKey k = decode_key(bytes, false);
    if (k.need_more) {
      // Asking for more must leave the input untouched, because the same bytes are decoded again
      // from their start.
      EXPECT_EQ(k.consumed, 0u);
      k = decode_key(bytes, true);
    }
    EXPECT_FALSE(k.need_more);
    EXPECT_GT(k.consumed, 0u);
    EXPECT_LE(k.consumed, bytes.size());
    // The EXPECT lines above record a failure and go on. Without this break a decode that takes
    // nothing would loop forever, and remove_prefix beyond the end of the view is undefined.
    if (k.need_more || k.consumed == 0 || k.consumed > bytes.size()) break;
    // A count of 0 adds nothing, which is how a swallowed sequence shows up in a row as an empty
    // list.
    codes.insert(codes.end(), k.codes, k.codes + k.count);
    bytes.remove_prefix(k.consumed);
  }
  return codes;
}

// One row of the tables below. The codes of all keys in the bytes are strung together, an extended
// key giving two: ESC [ 6 ~ x is expected as 0, 81, 'x'.
struct KeyRow {
  const char *name;  // the key pressed, as a test name
  // A std::string and not a C string, since the row for Ctrl+Space holds a NUL byte that would
  // otherwise end it.
  std::string bytes;
  std::vector<int> codes;
};

// GoogleTest prints a parameter through this operator. Without it a row would be reported as a
// dump of the object's raw bytes.
std::ostream &operator<<(std::ostream &out, const KeyRow &row) { return out << row.name; }

// The fixture adds nothing of its own. Both TEST_P bodies below run once for each row of each
// KEYROWS table, so a new row is tested whole and split without more code.
class KeyDecoderRows : public testing::TestWithParam<KeyRow> {};

TEST_P(KeyDecoderRows, Decodes) {
  const KeyRow &row = GetParam();
  EXPECT_EQ(decode_all(row.bytes), row.codes);
}

// However the first key's bytes are split across reads, every part before
// the last asks for more and takes nothing.
TEST_P(KeyDecoderRows, AsksForMoreWhenSplit) {
  // The view points into the parameter itself, which outlives the test body, so no copy is needed.
  std::string_view bytes = GetParam().bytes;
  DecodedKey first = decode_key(bytes, false);
  if (first.need_more) first = decode_key(bytes, true);  // the row ends cut off
  // Only the first key is split. ESC [ 1 5 ; 2 ~ is 7 bytes, so its parts of 1 to 6 bytes are
  // tried. For "ab\r" the first key is one byte and the loop does not run.
  for (std::size_t n = 1; n < first.consumed; ++n) {
    DecodedKey part = decode_key(bytes.substr(0, n), false);
    EXPECT_TRUE(part.need_more) << "first " << n << " bytes";
    EXPECT_EQ(part.consumed, 0u) << "first " << n << " bytes";
  }
}

// GoogleTest takes letters, digits and underscores in these names and wants them unique within one
// table. A row's name is therefore written as one word, and two rows of a family can't share it.
std::string row_name(const testing::TestParamInfo<KeyRow> &info) { return info.param.name; }

// The rows arrive as variable arguments because the preprocessor splits at the commas inside
// braces; __VA_ARGS__ puts them together again. The family becomes the prefix of the test name, as
// in XtermNormal/KeyDecoderRows.Decodes/F1, so it must differ from table to table.
#define KEYROWS(family, ...)                       \
  INSTANTIATE_TEST_SUITE_P(family, KeyDecoderRows, \
                           testing::ValuesIn(std::vector<KeyRow>{__VA_ARGS__}), row_name)

// --- Single bytes ---

KEYROWS(Bytes, {"Letter", "a", {'a'}}, {"Capital", "Z", {'Z'}}, {"Enter", "\r", {13}},
        {"LineFeedIsEnter", "\n", {13}}, {"Backspace7f", "\x7f", {8}}, {"Backspace08", "\x08", {8}},
        {"Tab", "\t", {9}}, {"CtrlA", "\x01", {1}}, {"CtrlC", "\x03", {3}},
        {"CtrlSpaceIsNul", std::string(1, '\0'), {0, 3}}, {"Tilde", "~", {'~'}},
        {"SeveralKeys", "ab\r", {'a', 'b', 13}});

// --- xterm and its descendants ---

KEYROWS(XtermNormal, {"F1", ESC "OP", {0, 59}}, {"F2", ESC "OQ", {0, 60}},
        {"F3", ESC "OR", {0, 61}}, {"F4", ESC "OS", {0, 62}}, {"F5", ESC "[15~", {0, 63}},
        {"F6", ESC "[17~", {0, 64}}, {"F7", ESC "[18~", {0, 65}}, {"F8", ESC "[19~", {0, 66}},
        {"F9", ESC "[20~", {0, 67}}, {"F10", ESC "[21~", {0, 68}}, {"F11", ESC "[23~", {0, 133}},
        {"F12", ESC "[24~", {0, 134}}, {"Up", ESC "[A", {0, 72}}, {"Down", ESC "[B", {0, 80}},
        {"Right", ESC "[C", {0, 77}}, {"Left", ESC "[D", {0, 75}}, {"Home", ESC "[H", {0, 71}},
        {"End", ESC "[F", {0, 79}}, {"Insert", ESC "[2~", {0, 82}}, {"Delete", ESC "[3~", {0, 83}},
        {"PgUp", ESC "[5~", {0, 73}}, {"PgDn", ESC "[6~", {0, 81}}, {"Keypad5", ESC "[E", {0, 76}},
        {"ShiftTab", ESC "[Z", {0, 15}}, {"PgDnThenLetter", ESC "[6~x", {0, 81, 'x'}});

// In cursor key application mode the same keys come with ESC O in place of ESC [, and must give
// the same codes as in the table above.
KEYROWS(XtermApplication, {"Up", ESC "OA", {0, 72}}, {"Down", ESC "OB", {0, 80}},
        {"Right", ESC "OC", {0, 77}}, {"Left", ESC "OD", {0, 75}}, {"Home", ESC "OH", {0, 71}},
        {"End", ESC "OF", {0, 79}}, {"Keypad5", ESC "OE", {0, 76}});

// The second parameter is 1 plus Shift 1, Alt 2, Ctrl 4 and Meta 8. Alt wins over Ctrl and Ctrl
// over Shift: 6 on F2 gives 95 as Ctrl alone would, 7 on F4 gives 107 as Alt alone would, and 9 is
// Meta, which is ignored. F1 runs 59 plain, 84 with Shift, 94 with Ctrl, 104 with Alt. Shift on
// the cursor keys leaves the plain code.
KEYROWS(XtermModified, {"ShiftF1", ESC "[1;2P", {0, 84}}, {"CtrlF1", ESC "[1;5P", {0, 94}},
        {"AltF1", ESC "[1;3P", {0, 104}}, {"CtrlShiftF2", ESC "[1;6Q", {0, 95}},
        {"AltShiftF3", ESC "[1;4R", {0, 106}}, {"CtrlAltF4", ESC "[1;7S", {0, 107}},
        {"ShiftF5", ESC "[15;2~", {0, 88}}, {"CtrlF6", ESC "[17;5~", {0, 99}},
        {"AltF10", ESC "[21;3~", {0, 113}}, {"ShiftF11", ESC "[23;2~", {0, 135}},
        {"ShiftF12", ESC "[24;2~", {0, 136}}, {"CtrlF11", ESC "[23;5~", {0, 137}},
        {"CtrlF12", ESC "[24;5~", {0, 138}}, {"AltF11", ESC "[23;3~", {0, 139}},
        {"AltF12", ESC "[24;3~", {0, 140}}, {"KittyShiftF3", ESC "[13;2~", {0, 86}},
        {"KittyCtrlF3", ESC "[13;5~", {0, 96}}, {"ShiftUp", ESC "[1;2A", {0, 72}},
        {"CtrlUp", ESC "[1;5A", {0, 141}}, {"AltUp", ESC "[1;3A", {0, 152}},
        {"CtrlDown", ESC "[1;5B", {0, 145}}, {"AltDown", ESC "[1;3B", {0, 160}},
        {"CtrlRight", ESC "[1;5C", {0, 116}}, {"AltRight", ESC "[1;3C", {0, 157}},
        {"CtrlLeft", ESC "[1;5D", {0, 115}}, {"AltLeft", ESC "[1;3D", {0, 155}},
        {"CtrlAltShiftLeft", ESC "[1;8D", {0, 155}}, {"CtrlHome", ESC "[1;5H", {0, 119}},
        {"AltHome", ESC "[1;3H", {0, 151}}, {"CtrlEnd", ESC "[1;5F", {0, 117}},
        {"AltEnd", ESC "[1;3F", {0, 159}}, {"ShiftPgUp", ESC "[5;2~", {0, 73}},
        {"CtrlPgUp", ESC "[5;5~", {0, 132}}, {"AltPgUp", ESC "[5;3~", {0, 153}},
        {"CtrlPgDn", ESC "[6;5~", {0, 118}}, {"AltPgDn", ESC "[6;3~", {0, 161}},
        {"CtrlInsert", ESC "[2;5~", {0, 146}}, {"AltInsert", ESC "[2;3~", {0, 162}},
        {"ShiftDelete", ESC "[3;2~", {0, 83}}, {"CtrlDelete", ESC "[3;5~", {0, 147}},
        {"AltDelete", ESC "[3;3~", {0, 163}}, {"CtrlKeypad5", ESC "[1;5E", {0, 143}},
        {"MetaF1IgnoresMeta", ESC "[1;9P", {0, 59}}, {"OldModifiedF1", ESC "O2P", {0, 84}},
        {"OldCtrlUp", ESC "O5A", {0, 141}}, {"AltPrefixOnSequence", ESC ESC "[1;5A", {0, 152}});

// --- VT220, old xterm, PuTTY ---

KEYROWS(Vt220, {"F1", ESC "[11~", {0, 59}}, {"F2", ESC "[12~", {0, 60}},
        {"F3", ESC "[13~", {0, 61}}, {"F4", ESC "[14~", {0, 62}}, {"Vt220PF1", ESC "OP", {0, 59}},
        {"Home", ESC "[1~", {0, 71}}, {"End", ESC "[4~", {0, 79}},
        {"ShiftF1IsF11", ESC "[23~", {0, 133}}, {"ShiftF2IsF12", ESC "[24~", {0, 134}},
        {"ShiftF3", ESC "[25~", {0, 86}}, {"ShiftF10", ESC "[34~", {0, 93}},
        {"OldXtermShiftF1", ESC "[11;2~", {0, 84}}, {"PuttyAltF1", ESC ESC "[11~", {0, 104}});

// --- rxvt / urxvt ---

KEYROWS(Rxvt, {"F1", ESC "[11~", {0, 59}}, {"F5", ESC "[15~", {0, 63}},
        {"F10", ESC "[21~", {0, 68}}, {"F11", ESC "[23~", {0, 133}}, {"F12", ESC "[24~", {0, 134}},
        {"ShiftF3", ESC "[25~", {0, 86}}, {"ShiftF4", ESC "[26~", {0, 87}},
        {"ShiftF5", ESC "[28~", {0, 88}}, {"ShiftF6", ESC "[29~", {0, 89}},
        {"ShiftF7", ESC "[31~", {0, 90}}, {"ShiftF8", ESC "[32~", {0, 91}},
        {"ShiftF9", ESC "[33~", {0, 92}}, {"ShiftF10", ESC "[34~", {0, 93}},
        {"ShiftF11", ESC "[23$", {0, 135}}, {"ShiftF12", ESC "[24$", {0, 136}},
        {"CtrlF1", ESC "[11^", {0, 94}}, {"CtrlF12", ESC "[24^", {0, 138}},
        {"CtrlShiftF1", ESC "[11@", {0, 94}}, {"CtrlShiftF3", ESC "[25^", {0, 96}},
        {"Home", ESC "[7~", {0, 71}}, {"End", ESC "[8~", {0, 79}},
        {"ShiftHome", ESC "[7$", {0, 71}}, {"CtrlHome", ESC "[7^", {0, 119}},
        {"CtrlEnd", ESC "[8^", {0, 117}}, {"CtrlPgUp", ESC "[5^", {0, 132}},
        {"CtrlPgDn", ESC "[6^", {0, 118}}, {"CtrlInsert", ESC "[2^", {0, 146}},
        {"ShiftDelete", ESC "[3$", {0, 83}}, {"CtrlDelete", ESC "[3^", {0, 147}},
        {"ShiftUp", ESC "[a", {0, 72}}, {"ShiftDown", ESC "[b", {0, 80}},
        {"ShiftRight", ESC "[c", {0, 77}}, {"ShiftLeft", ESC "[d", {0, 75}},
        {"CtrlUp", ESC "Oa", {0, 141}}, {"CtrlDown", ESC "Ob", {0, 145}},
        {"CtrlRight", ESC "Oc", {0, 116}}, {"CtrlLeft", ESC "Od", {0, 115}},
        {"AltF1", ESC ESC "[11~", {0, 104}}, {"AltF10", ESC ESC "[21~", {0, 113}},
        {"AltF12", ESC ESC "[24~", {0, 140}}, {"AltUp", ESC ESC "[A", {0, 152}},
        {"AltHome", ESC ESC "[7~", {0, 151}}, {"AltCtrlPgUp", ESC ESC "[5^", {0, 153}},
        {"AltCtrlLeft", ESC ESC "Od", {0, 155}},
        {"DollarDoesNotEatNextKey", ESC "[3$x", {0, 83, 'x'}},
        {"CaretDoesNotEatNextKey", ESC "[5^a", {0, 132, 'a'}},
        {"AtDoesNotEatNextKey", ESC "[11@" ESC "[A", {0, 94, 0, 72}},
        {"DollarThenDigit", ESC "[24$1", {0, 136, '1'}},
        {"DollarThenEnter", ESC "[7$\r", {0, 71, 13}});

// --- Linux console ---

KEYROWS(LinuxConsole, {"F1", ESC "[[A", {0, 59}}, {"F2", ESC "[[B", {0, 60}},
        {"F3", ESC "[[C", {0, 61}}, {"F4", ESC "[[D", {0, 62}}, {"F5", ESC "[[E", {0, 63}},
        {"F6", ESC "[17~", {0, 64}}, {"F12", ESC "[24~", {0, 134}},
        {"ShiftF1IsF11", ESC "[23~", {0, 133}}, {"ShiftF3", ESC "[25~", {0, 86}},
        {"ShiftF10", ESC "[34~", {0, 93}}, {"Home", ESC "[1~", {0, 71}},
        {"End", ESC "[4~", {0, 79}}, {"Insert", ESC "[2~", {0, 82}}, {"Delete", ESC "[3~", {0, 83}},
        {"Keypad5", ESC "[G", {0, 76}}, {"ApplicationKeypad5", ESC "OG", {0, 76}},
        {"Backspace", "\x7f", {8}}, {"CtrlBackspace", "\x08", {8}}, {"AltX", ESC "x", {0, 45}},
        {"F1ThenCapitalA", ESC "[[AA", {0, 59, 'A'}},
        {"F2ThenF1", ESC "[[B" ESC "[[A", {0, 60, 0, 59}});

// --- tmux and screen ---

KEYROWS(Tmux, {"F1", ESC "OP", {0, 59}}, {"Home", ESC "[1~", {0, 71}}, {"End", ESC "[4~", {0, 79}},
        {"PgDn", ESC "[6~", {0, 81}}, {"CtrlRight", ESC "[1;5C", {0, 116}},
        {"AltUp", ESC "[1;3A", {0, 152}}, {"ShiftF5", ESC "[15;2~", {0, 88}},
        {"ShiftTab", ESC "[Z", {0, 15}}, {"KeypadEnter", "\n", {13}}, {"AltA", ESC "a", {0, 30}});

// --- Keypad in application mode ---

// Sent in keypad application mode with NumLock off, by a terminal left in
// it: the programs keep the keypad numeric, where the digits come.
KEYROWS(KeypadApplication, {"Keypad0IsInsert", ESC "Op", {0, 82}},
        {"Keypad1IsEnd", ESC "Oq", {0, 79}}, {"Keypad2IsDown", ESC "Or", {0, 80}},
        {"Keypad3IsPgDn", ESC "Os", {0, 81}}, {"Keypad4IsLeft", ESC "Ot", {0, 75}},
        {"Keypad5", ESC "Ou", {0, 76}}, {"Keypad6IsRight", ESC "Ov", {0, 77}},
        {"Keypad7IsHome", ESC "Ow", {0, 71}}, {"Keypad8IsUp", ESC "Ox", {0, 72}},
        {"Keypad9IsPgUp", ESC "Oy", {0, 73}}, {"PointIsDelete", ESC "On", {0, 83}},
        {"AltKeypad8", ESC ESC "Ox", {0, 152}}, {"Times", ESC "Oj", {'*'}},
        {"Plus", ESC "Ok", {'+'}}, {"Comma", ESC "Ol", {','}}, {"Minus", ESC "Om", {'-'}},
        {"Divide", ESC "Oo", {'/'}}, {"Enter", ESC "OM", {13}}, {"Equals", ESC "OX", {'='}});

// PuTTY with the keypad numeric and the cursor keys in application mode, as
// the programs ask for: the keypad types itself. In keypad application mode
// its Num Lock and / * - send the bytes of F1-F4 (PF1-PF4), which is why the
// programs never turn that mode on.
KEYROWS(Putty, {"KeypadDigit", "1", {'1'}}, {"KeypadPoint", ".", {'.'}},
        {"KeypadDivide", "/", {'/'}}, {"KeypadTimes", "*", {'*'}}, {"KeypadMinus", "-", {'-'}},
        {"KeypadPlus", "+", {'+'}}, {"KeypadEnter", "\r", {13}}, {"Up", ESC "OA", {0, 72}},
        {"Home", ESC "[1~", {0, 71}}, {"End", ESC "[4~", {0, 79}}, {"F1", ESC "[11~", {0, 59}},
        {"F4", ESC "[14~", {0, 62}}, {"PF1NumLockInKeypadModeIsF1", ESC "OP", {0, 59}},
        {"PF2DivideInKeypadModeIsF2", ESC "OQ", {0, 60}},
        {"PF3TimesInKeypadModeIsF3", ESC "OR", {0, 61}},
        {"PF4MinusInKeypadModeIsF4", ESC "OS", {0, 62}}, {"Keypad1InKeypadMode", ESC "Oq", {0, 79}},
        {"KeypadPlusInKeypadMode", ESC "Ol", {','}});

// st outside keypad application mode, as the programs leave it: Delete and
// Insert; inside it, they are ESC [ 3 ~ and ESC [ 2 ~ as for xterm.
KEYROWS(StNormal, {"Delete", ESC "[P", {0, 83}}, {"Insert", ESC "[4h", {0, 82}},
        {"AltDelete", ESC ESC "[P", {0, 163}}, {"DeleteThenKey", ESC "[Px", {0, 83, 'x'}},
        {"ShiftF1StaysF1", ESC "[1;2P", {0, 84}});

// --- Alt+key: ESC then the key ---

KEYROWS(AltKey, {"AltQ", ESC "q", {0, 16}}, {"AltP", ESC "p", {0, 25}}, {"AltA", ESC "a", {0, 30}},
        {"AltL", ESC "l", {0, 38}}, {"AltZ", ESC "z", {0, 44}}, {"AltM", ESC "m", {0, 50}},
        {"AltShiftA", ESC "A", {0, 30}}, {"AltCtrlA", ESC "\x01", {0, 30}},
        {"Alt1", ESC "1", {0, 120}}, {"Alt9", ESC "9", {0, 128}}, {"Alt0", ESC "0", {0, 129}},
        {"AltMinus", ESC "-", {0, 130}}, {"AltEquals", ESC "=", {0, 131}},
        {"AltShift1", ESC "!", {0, 120}}, {"AltLeftBracketCutOff", ESC "[", {0, 26}},
        {"AltShiftOCutOff", ESC "O", {0, 24}}, {"AltRightBracket", ESC "]", {0, 27}},
        {"AltSemicolon", ESC ";", {0, 39}}, {"AltQuote", ESC "'", {0, 40}},
        {"AltBackquote", ESC "`", {0, 41}}, {"AltBackslash", ESC "\\", {0, 43}},
        {"AltComma", ESC ",", {0, 51}}, {"AltPoint", ESC ".", {0, 52}},
        {"AltSlash", ESC "/", {0, 53}}, {"AltQuestionMark", ESC "?", {0, 53}},
        {"AltEnter", ESC "\r", {0, 28}}, {"AltLineFeed", ESC "\n", {0, 28}},
        {"AltBackspace7f", ESC "\x7f", {0, 14}}, {"AltBackspace08", ESC "\x08", {0, 14}},
        {"AltTab", ESC "\t", {0, 165}}, {"AltEsc", ESC ESC, {0, 1}},
        {"AltEscThenLetter", ESC ESC "x", {0, 1, 'x'}}, {"AltSpaceIsSpace", ESC " ", {' '}},
        {"AltThenLetters", ESC "xab", {0, 45, 'a', 'b'}});

// --- UTF-8 ---

KEYROWS(Utf8, {"EAcute", "\xc3\xa9", {130}}, {"UUmlaut", "\xc3\xbc", {129}},
        {"NoBreakSpace", "\xc2\xa0", {255}}, {"LightShade", "\xe2\x96\x91", {176}},
        {"EuroHasNoCode", "\xe2\x82\xac", {}},
        {"EuroThenLetter",
         "\xe2\x82\xac"
         "a",
         {'a'}},
        {"SmileyIsNotTyped", "\xe2\x98\xba", {}}, {"EmojiHasNoCode", "\xf0\x9f\x98\x80", {}},
        {"CutOffPassesLead", "\xc3", {0xc3}}, {"LoneContinuation", "\x80", {0x80}},
        {"ByteFF", "\xff", {0xff}}, {"Overlong", "\xc0\x80", {0xc0, 0x80}},
        {"Surrogate", "\xed\xa0\x80", {0xed, 0xa0, 0x80}},
        {"BrokenThenLetter",
         "\xc3"
         "a",
         {0xc3, 'a'}},
        {"AltEAcute", ESC "\xc3\xa9", {130}}, {"Word", "caf\xc3\xa9", {'c', 'a', 'f', 130}});

// --- Sequences nobody maps to a key: consumed whole, nothing typed ---

KEYROWS(Unknown, {"NumberedKey", ESC "[99~", {}}, {"NumberedKeyThenLetter", ESC "[99~a", {'a'}},
        {"DeviceAttributes",
         ESC "[?1;2c"
             "b",
         {'b'}},
        {"SgrMouse",
         ESC "[<0;10;5M"
             "c",
         {'c'}},
        {"ThreeParameters",
         ESC "[27;5;9~"
             "d",
         {'d'}},
        {"Ss3Letter",
         ESC "Oz"
             "e",
         {'e'}},
        {"FocusIn", ESC "[I", {}},
        {"LinuxOther",
         ESC "[[Z"
             "f",
         {'f'}},
        {"Intermediate",
         ESC "[ q"
             "g",
         {'g'}},
        {"DollarWithoutParameters",
         ESC "[$x"
             "h",
         {'h'}},
        {"ModifiedNumberOnLetter",
         ESC "[2;5A"
             "i",
         {'i'}},
        {"Paste", ESC "[200~hi" ESC "[201~", {'h', 'i'}}, {"CutOffDropped", ESC "[15", {}},
        {"CutOffLinuxDropped", ESC "[[", {}}, {"CutOffAfterAlt", ESC ESC "[1", {}},
        {"ControlEndsSequence", ESC "[1\x03", {3}}, {"EscEndsSequence", ESC "[1" ESC "[A", {0, 72}},
        {"Utf8EndsSequence", ESC "[1\xc3\xa9", {130}},
        {"ControlAfterIntroducer", ESC "[\x01", {0, 26, 1}},
        {"AltEscThenLeftBracket", ESC ESC "[", {0, 1, '['}});

// --- The terminal's answer to a status request ---

// The answer is taken out wherever it falls among the keys and gives no
// code; -1 marks where it was taken.
std::vector<int> decode_with_answers(std::string_view bytes) {
  std::vector<int> codes;
  while (!bytes.empty()) {
    DecodedKey k = decode_key(bytes, false);
    if (k.need_more) k = decode_key(bytes, true);
    // A decode that takes nothing would keep this loop running forever. The shortened result then
    // fails the comparison in the test.
    if (k.consumed == 0) break;
    if (k.status_answer) {
      EXPECT_EQ(k.count, 0);
      // Key codes lie between 0 and 255, so -1 can't be mistaken for one.
      codes.push_back(-1);
    }
    codes.insert(codes.end(), k.codes, k.codes + k.count);
    bytes.remove_prefix(k.consumed);
  }
  return codes;
}

TEST(KeyDecoder, StatusAnswerIsNoKeyWhereverItFalls) {
  struct AnswerCase {
    const char *name;
    std::string bytes;
    std::vector<int> codes;
  };
  // Both ESC [ 0 n and ESC [ 3 n count as answers, while the same shape with 1 or 5 is swallowed
  // like any unknown sequence. After a lone Esc the second ESC belongs to the answer: the first
  // comes out as 27 and not as an Alt prefix. The cut-off UTF-8 lead passes as its own byte, 0xc3,
  // so that the answer behind it is still seen.
  const AnswerCase cases[] = {
      {"alone", ESC "[0n", {-1}},
      {"in trouble", ESC "[3n", {-1}},
      {"between sequences", ESC "[B" ESC "[0n" ESC "OA", {0, 80, -1, 0, 72}},
      {"between letters", "a" ESC "[0nb", {'a', -1, 'b'}},
      {"after a lone Esc",
       ESC ESC "[0n"
               "x",
       {27, -1, 'x'}},
      {"after a cut-off UTF-8 character", "\xc3" ESC "[0n", {0xc3, -1}},
      {"other reports stay unknown", ESC "[5n" ESC "[1n", {}},
  };
  for (const AnswerCase &c : cases) EXPECT_EQ(decode_with_answers(c.bytes), c.codes) << c.name;
  // At this point the bytes could still grow into another sequence, so nothing may be taken or
  // reported yet.
  DecodedKey part = decode_key(ESC "[0", false);
  EXPECT_TRUE(part.need_more) << "an answer split across reads waits for its end";
}

// --- Splitting, waiting, and limits ---

TEST(KeyDecoder, PasteStartMarkerBeginsAPaste) {
  // The marker is the six bytes ESC [ 2 0 0 ~, and "abc" stays in the input. The marker gives no
  // code, just the flag that tells the caller to hand what follows to decode_paste.
  DecodedKey start = decode_key(ESC "[200~abc", false);
  EXPECT_TRUE(start.paste_begins);
  EXPECT_EQ(start.consumed, 6u);
  EXPECT_EQ(start.count, 0);
  // Without the final ~ the number may still go on, so the decoder has to wait before it calls
  // this a paste.
  EXPECT_TRUE(decode_key(ESC "[200", false).need_more);
  EXPECT_EQ(decode_all(ESC "[201~x"), std::vector<int>{'x'}) << "a stray end marker is no key";
}

// Keys and pastes as the key reader takes them from reads in `parts`:
// `paste_in` and `paste_out` mark where a paste began and ended, with its
// typed text between them. The wait runs out only after the last part.
constexpr int paste_in = -2, paste_out = -3;
// Plays the part of a reader that switches between the two decoders. Bytes that neither has taken
// stay in `pending` and are put before the next part, since decode_key is given the whole
// beginning of a key each time.
std::vector<int> decode_keys_and_pastes(const std::vector<std::string> &parts) {
  std::vector<int> codes;
  std::string pending;
  // `line_ended` belongs to the caller because one paste may take several calls of decode_paste:
  // it carries over that the first line is finished, so that later text is still dropped.
  bool in_paste = false, line_ended = false;
  for (std::size_t n = 0; n < parts.size(); ++n) {
    pending += parts[n];
    // True for the last part alone. Before that, an unfinished key has to wait for the next part,
    // as it would when more bytes come in time.
    bool expired = n + 1 == parts.size();
    while (!pending.empty()) {
      // While a paste is open its bytes must not reach decode_key, or ESC O P inside the text
      // would come out as F1.
      if (in_paste) {
        std::string typed;
        platform::PastePart got = platform::decode_paste(pending, line_ended, typed);
        codes.insert(codes.end(), typed.begin(), typed.end());
        // Taken bytes go before the end is checked. What decode_paste holds back, such as the
        // first half of an end marker, stays for the next part.
        pending.erase(0, got.consumed);
        // Waits for the next part. With no part left the result simply lacks `paste_out`, which
        // the comparison would show.
        if (!got.ended) break;
        codes.push_back(paste_out);
        in_paste = false;
        continue;
      }
      DecodedKey k = decode_key(pending, false);
      // Leaves the loop with `pending` unchanged, so the next part is added to the very bytes that
      // were too few.
      if (k.need_more && !expired) break;
      if (k.need_more) k = decode_key(pending, true);
      if (k.consumed == 0) break;
      if (k.paste_begins) {
        codes.push_back(paste_in);
        in_paste = true;
        // A line end in an earlier paste must not silence this one.
        line_ended = false;
      }
      // At the start of a paste this adds nothing, as the marker has a count of 0. The erase below
      // then removes the marker, and the loop goes on with the paste's text.
      codes.insert(codes.end(), k.codes, k.codes + k.count);
      pending.erase(0, k.consumed);
    }
  }
  return codes;
}

// A paste start is a paste start whatever comes before it: an Esc or an Alt
// prefix in the same read is a key of its own, and the paste's text never
// acts as keys.
TEST(KeyDecoder, PasteStartAfterAPrefixStillBeginsAPaste) {
  struct PrefixCase {
    const char *name;
    std::vector<std::string> parts;
    std::vector<int> codes;
  };
  const std::string paste = ESC "[200~?>=" ESC "[201~";
  // An ESC right before the marker is either a plain Esc or the second half of Alt+Esc. ESC and
  // the marker give 27, two ESC and the marker give 0, 1, and three give 0, 1, 27. Alt+[ and Alt+O
  // look like the start of a sequence until the marker's ESC arrives, and then count as keys,
  // while ESC [ 1 is a broken sequence and gives nothing. In the second case ESC O P lies inside
  // the paste, so it is typed as O and P, but ESC [ A after the end marker is the Up key again.
  const PrefixCase cases[] = {
      {"Esc", {ESC + paste}, {27, paste_in, '?', '>', '=', paste_out}},
      {"Esc, then keys after the paste",
       {ESC ESC "[200~" ESC "OP" ESC "[201~" ESC "[A"},
       {27, paste_in, 'O', 'P', paste_out, 0, 72}},
      {"Alt+Esc", {ESC ESC + paste}, {0, 1, paste_in, '?', '>', '=', paste_out}},
      {"Alt+Esc, Esc", {ESC ESC ESC + paste}, {0, 1, 27, paste_in, '?', '>', '=', paste_out}},
      {"Alt+a", {ESC "a" + paste}, {0, 30, paste_in, '?', '>', '=', paste_out}},
      {"Alt+[", {ESC "[" + paste}, {0, 26, paste_in, '?', '>', '=', paste_out}},
      {"Alt+O", {ESC "O" + paste}, {0, 24, paste_in, '?', '>', '=', paste_out}},
      {"cut-off sequence", {ESC "[1" + paste}, {paste_in, '?', '>', '=', paste_out}},
      {"Esc, split inside the marker",
       {ESC ESC "[20", "0~?>=" ESC "[201~"},
       {27, paste_in, '?', '>', '=', paste_out}},
      {"Esc, split after the Esc",
       {ESC, ESC "[200~?>=" ESC "[201~"},
       {27, paste_in, '?', '>', '=', paste_out}},
      {"Esc, split after both Esc",
       {ESC ESC, "[200~?>=" ESC "[201~"},
       {27, paste_in, '?', '>', '=', paste_out}},
      {"Esc, the marker split at its last byte",
       {ESC ESC "[200", "~?" ESC "[201~"},
       {27, paste_in, '?', paste_out}},
  };
  for (const PrefixCase &c : cases) EXPECT_EQ(decode_keys_and_pastes(c.parts), c.codes) << c.name;
}

// The text of a paste, fed in parts as it may arrive: what is typed, and
// whether the end marker came.
TEST(KeyDecoder, PasteTextUpToItsFirstLineEnd) {
  struct PasteCase {
    const char *name;
    std::vector<std::string> parts;
    std::string typed;
    bool ended;
  };
  // A control byte is dropped without what follows it: ESC [ A leaves "[A". In the row for code
  // page 437, é becomes 0x82, the euro sign has no code and vanishes, and ▒ becomes 0xB1. The
  // signs ♪, ◘ and ☺ do have codes, but 0x0D, 0x08 and 0x01, which would act as Enter, Backspace
  // and Ctrl+A if they were typed.
  const PasteCase cases[] = {
      {"whole", {"a?Q=b" ESC "[201~"}, "a?Q=b", true},
      {"first line only", {"one\ntwo\r\nthree" ESC "[201~"}, "one", true},
      {"carriage return ends it", {"one\rtwo" ESC "[201~"}, "one", true},
      {"controls left out", {"a\x1b[Ab\x07\x08\t\x7f" ESC "[201~"}, "a[Ab", true},
      {"code page 437", {"\xc3\xa9\xe2\x82\xac\xe2\x96\x92" ESC "[201~"}, "\x82\xb1", true},
      {"glyphs of control codes left out",
       {"a\xe2\x99\xaa\xe2\x97\x98\xe2\x98\xba"
        "b" ESC "[201~"},
       "ab",
       true},
      {"marker split", {"ab" ESC "[2", "01~"}, "ab", true},
      {"marker split at its first byte", {"ab" ESC, "[201~"}, "ab", true},
      {"UTF-8 split", {"a\xc3", "\xa9" ESC "[201~"}, "a\x82", true},
      {"not ended yet", {"abc"}, "abc", false},
      {"ESC that ends no marker", {"a" ESC "x" ESC "[201~"}, "ax", true},
  };
  for (const PasteCase &c : cases) {
    // These live across the parts of one case: `typed` grows with each call, and `pending` keeps
    // the unfinished tail. With "ab" ESC "[2" the tail ESC "[2" waits until "01~" completes the
    // marker.
    std::string pending, typed;
    bool line_ended = false, ended = false;
    for (const std::string &part : c.parts) {
      pending += part;
      platform::PastePart got = platform::decode_paste(pending, line_ended, typed);
      pending.erase(0, got.consumed);
      // Overwritten and not combined, so the last part decides. Each case that ends has its
      // complete marker there.
      ended = got.ended;
    }
    EXPECT_EQ(typed, c.typed) << c.name;
    EXPECT_EQ(ended, c.ended) << c.name;
    // An unfinished paste may rightly keep bytes back, so an empty `pending` is asked for just
    // when the end marker came.
    if (c.ended) {
      EXPECT_EQ(pending, "") << c.name;
    }
  }
  std::string typed;
  bool line_ended = false;
  platform::PastePart got = platform::decode_paste("ab" ESC "[201~" ESC "[A", line_ended, typed);
  // Two letters and the six bytes of ESC [ 2 0 1 ~ make 8. The Up key behind them must remain for
  // decode_key.
  EXPECT_EQ(got.consumed, 8u) << "the keys after the paste are left";
}

TEST(KeyDecoder, SequenceSplitAcrossReads) {
  const std::string whole = ESC "[15;5~";
  // The sequence has 7 bytes, so the parts are 1 to 6 bytes long. None of them may be taken for a
  // shorter key, not even ESC [ 1 5 ; 5, which lacks just its final byte.
  for (std::size_t n = 1; n < whole.size(); ++n) {
    DecodedKey part = decode_key(std::string_view(whole).substr(0, n), false);
    EXPECT_TRUE(part.need_more) << n;
    EXPECT_EQ(part.consumed, 0u) << n;
  }
  DecodedKey k = decode_key(whole, false);
  EXPECT_FALSE(k.need_more);
  EXPECT_EQ(k.consumed, whole.size());
  ASSERT_EQ(k.count, 2);
  EXPECT_EQ(k.codes[0], 0);
  // Ctrl+F1 is 94 and F5 is four keys further on, so Ctrl+F5 is 98.
  EXPECT_EQ(k.codes[1], 98);
}

TEST(KeyDecoder, Utf8SplitAcrossReads) {
  // The lead byte 0xF0 announces four bytes, so one, two and three of them still wait.
  EXPECT_TRUE(decode_key("\xf0", false).need_more);
  EXPECT_TRUE(decode_key("\xf0\x9f", false).need_more);
  EXPECT_TRUE(decode_key("\xf0\x9f\x98", false).need_more);
  DecodedKey k = decode_key("\xc3\xa9", false);
  EXPECT_EQ(k.consumed, 2u);
  ASSERT_EQ(k.count, 1);
  // é is 0x82 in code page 437, which is 130. A complete character is given at once, without the
  // wait having run out.
  EXPECT_EQ(k.codes[0], 130);
}

TEST(KeyDecoder, EscapeAloneBeforeAndAfterTheWait) {
  // The same single byte is decoded twice. While more may come it could begin a sequence or an Alt
  // key, so it waits; once the wait is over it is the Esc key, code 27.
  DecodedKey before = decode_key(ESC, false);
  EXPECT_TRUE(before.need_more);
  EXPECT_EQ(before.consumed, 0u);
  DecodedKey after = decode_key(ESC, true);
  EXPECT_FALSE(after.need_more);
  EXPECT_EQ(after.consumed, 1u);
  ASSERT_EQ(after.count, 1);
  EXPECT_EQ(after.codes[0], 27);
}

TEST(KeyDecoder, EscapeThenKeyInLaterRead) {
  EXPECT_TRUE(decode_key(ESC, false).need_more);
  // The ESC was not taken by the first call, so the caller passes it again together with the x.
  // The two bytes are then Alt+X, scan code 45, and not Esc followed by a letter.
  DecodedKey k = decode_key(ESC "x", false);
  EXPECT_EQ(k.consumed, 2u);
  ASSERT_EQ(k.count, 2);
  EXPECT_EQ(k.codes[1], 45);
}

TEST(KeyDecoder, UnknownSequenceConsumedWhole) {
  DecodedKey k = decode_key(ESC "[99;3~q", false);
  EXPECT_FALSE(k.need_more);
  EXPECT_EQ(k.count, 0);
  // ESC [ 9 9 ; 3 ~ is 7 bytes. The q behind it stays and is a key of its own; a shorter count
  // would type the rest of the sequence as text.
  EXPECT_EQ(k.consumed, 7u);
}

TEST(KeyDecoder, BrokenSequenceStopsBeforeControlByte) {
  DecodedKey k = decode_key(ESC "[12\r", false);
  EXPECT_EQ(k.count, 0);
  // ESC [ 1 2 is dropped, but the carriage return is not part of it and stays, so an Enter pressed
  // after a damaged sequence is not lost.
  EXPECT_EQ(k.consumed, 4u);
}

TEST(KeyDecoder, EndlessSequenceIsDroppedAtTheCap) {
  // The 42 bytes never reach a final byte. Without a limit the decoder would ask for more for as
  // long as digits came, and no later key would get through.
  std::string garbage = ESC "[" + std::string(40, '1');
  DecodedKey k = decode_key(garbage, false);
  EXPECT_FALSE(k.need_more);
  EXPECT_EQ(k.count, 0);
  EXPECT_GT(k.consumed, 2u);
  // The upper bound is on what one call may drop. The digits that are left are decoded by later
  // calls.
  EXPECT_LE(k.consumed, 32u);
  // Below the cap the same bytes still ask for more.
  EXPECT_TRUE(decode_key(std::string_view(garbage).substr(0, 20), false).need_more);
}

TEST(KeyDecoder, ExpiredDecodeNeverAsksForMore) {
  // Each of these is an unfinished key that waits while `expired` is false. Once the wait is over
  // it must be settled as a key or dropped, because a reader that asks again with the same bytes
  // would otherwise never move on.
  for (const char *bytes : {ESC, ESC ESC, ESC "[", ESC "O", ESC "[1", ESC ESC "[", "\xe2\x82"}) {
    DecodedKey k = decode_key(bytes, true);
    EXPECT_FALSE(k.need_more) << bytes;
    EXPECT_GT(k.consumed, 0u) << bytes;
  }
}

TEST(KeyDecoder, WaitIsShortAfterEscapeAndLongerOnceSequenceBegun) {
  // These may already be complete: ESC is a key, ESC [ and ESC O are Alt+[ and Alt+O. The wait
  // delays such a key, so it must stay short. A cut-off UTF-8 character is in the same group.
  for (const char *pending : {ESC, ESC ESC, ESC "[", ESC "O", ESC ESC "[", "\xc3", "\xe2\x82"}) {
    EXPECT_GE(key_wait_milliseconds(pending), 25) << pending;
    EXPECT_LE(key_wait_milliseconds(pending), 50) << pending;
  }
  // Here a sequence has clearly begun and its end is probably on the way. A longer wait costs
  // little, while giving up early would drop the start and type the rest as letters.
  for (const char *pending : {ESC "[1", ESC "[1;", ESC "[[", ESC "O5", ESC ESC "[2"}) {
    EXPECT_GE(key_wait_milliseconds(pending), 200) << pending;
    EXPECT_LE(key_wait_milliseconds(pending), 1000) << pending;
  }
}

// Whatever the bytes, a decode either asks for more and takes nothing, or
// takes something and gives 0-2 valid codes.
void check_well_formed(std::string_view bytes, bool expired) {
  DecodedKey k = decode_key(bytes, expired);
  if (k.need_more) {
    // The one case in which nothing is taken is allowed solely while more bytes may still come.
    ASSERT_FALSE(expired);
    ASSERT_EQ(k.consumed, 0u);
    return;
  }
  ASSERT_GT(k.consumed, 0u);
  ASSERT_LE(k.consumed, bytes.size());
  ASSERT_GE(k.count, 0);
  ASSERT_LE(k.count, 2);
  // Two codes are an extended key, and getch hands out its 0 first to announce the scan code. Any
  // other first code would be read as a key of its own.
  if (k.count == 2) {
    ASSERT_EQ(k.codes[0], 0);
  }
  // Each code has to fit in one byte, as the scan codes and the characters of code page 437 do.
  for (int i = 0; i < k.count; ++i) {
    ASSERT_GE(k.codes[i], 0);
    ASSERT_LE(k.codes[i], 255);
  }
}

TEST(KeyDecoder, EveryTwoByteInputIsWellFormed) {
  // A value of -1 for b stands for no second byte, so inputs of one byte are covered too: 256
  // times 257 inputs, each decoded with and without the wait expired, make 131,584 checks.
  for (int a = 0; a < 256; ++a)
    for (int b = -1; b < 256; ++b) {
      std::string bytes(1, static_cast<char>(a));
      if (b >= 0) bytes += static_cast<char>(b);
      for (bool expired : {false, true})
        ASSERT_NO_FATAL_FAILURE(check_well_formed(bytes, expired)) << a << ' ' << b;
    }
}

TEST(KeyDecoder, EscapeThreeByteInputsAreWellFormed) {
  // The length 17 covers the literal, and the NUL is added after it, giving 18 bytes: introducers,
  // separators, final bytes, a digit, letters, controls and bytes above 0x7F. A byte added to the
  // literal must be counted in the 17 as well, or it is cut off.
  const std::string interesting = std::string("\x1b[O;$^@~1Aa\x01\x7f\x80\xc3\xff ", 17) + '\0';
  for (char b : interesting)
    for (char c : interesting)
      for (char d : interesting) {
        // Built from a list of characters, so a NUL among them is kept. The three loops give 18 *
        // 18 * 18 = 5832 strings of four bytes.
        std::string bytes = {'\x1b', b, c, d};
        // The beginnings of 1 to 4 bytes are checked as well, from the bare ESC to the whole
        // string, so each place where a read may stop is met.
        for (std::size_t n = 1; n <= bytes.size(); ++n)
          for (bool expired : {false, true})
            ASSERT_NO_FATAL_FAILURE(
                check_well_formed(std::string_view(bytes).substr(0, n), expired));
      }
}

// ---- Keys in the set of the terminal ----

using platform::Charset;

// The codes `bytes` give on a terminal whose character set is `set`.
std::vector<int> keys(std::string_view bytes, Charset set) {
  std::vector<int> codes;
  while (!bytes.empty()) {
    platform::DecodedKey k = platform::decode_key(bytes, false, set);
    // The set has to be passed again: the second decode starts from the same bytes and must read
    // them by the same rules as the first.
    if (k.need_more) k = platform::decode_key(bytes, true, set);
    // Stops a decode that takes nothing from looping forever; the test then sees a result that is
    // too short.
    if (k.consumed == 0) break;
    codes.insert(codes.end(), k.codes, k.codes + k.count);
    bytes.remove_prefix(k.consumed);
  }
  return codes;
}

TEST(Charset, KeysAreReadInTheSetOfTheTerminal) {
  struct KeyCase {
    const char *what;
    const char *set;
    std::string bytes;
    std::vector<int> codes;
  };
  // In an 8-bit set one byte is a whole character, looked up in that set and then in code page
  // 437: 0xBD is ½ in ISO-8859-1 and gives 0xAB, but œ in ISO-8859-15, which has no code. Bytes
  // from 0x80 to 0x9F give no key even where the set has a sign there, as CP1251 has its bullet at
  // 0x95. So 0x9B is dropped by itself and "2J" is typed, not taken as the rest of a sequence. In
  // ASCII, bytes above 0x7F are still read as UTF-8.
  const KeyCase cases[] = {
      {"e acute", "ISO-8859-1", "\xe9", {0x82}},
      {"word", "ISO-8859-1", "caf\xe9!", {'c', 'a', 'f', 0x82, '!'}},
      {"one half", "ISO-8859-1", "\xbd", {0xab}},
      {"o slash, not in code page 437",
       "ISO-8859-1",
       "\xf8"
       "a",
       {'a'}},
      {"C1 controls are no keys",
       "ISO-8859-1",
       "\x9b"
       "2J\x90",
       {'2', 'J'}},
      {"Alt+e acute", "ISO-8859-1", "\x1b\xe9", {0x82}},
      {"euro sign", "ISO-8859-15", "\xa4", {}},
      {"oe in one half's place", "ISO-8859-15", "\xbd", {}},
      {"utf-8 in ascii", "ASCII", "\xc3\xa9", {0x82}},
      {"utf-8 as before", "UTF-8", "\xc3\xa9", {0x82}},
      {"greek pi, sigma, omega", "ISO-8859-7", "\xf0\xd3\xd9", {0xe3, 0xe4, 0xea}},
      {"czech a umlaut, e acute", "ISO-8859-2", "\xe4\xe9", {0x84, 0x82}},
      {"KOI8-R double line, and a line at 0x80", "KOI8-R", "\xa0\x80", {0xcd}},
      {"CP1251 bullet at 0x95 is no key", "CP1251", "\x95\xb0", {0xf8}},
      {"cyrillic, not in code page 437", "ISO-8859-5", "\xd0", {}},
  };
  for (const KeyCase &c : cases)
    EXPECT_EQ(keys(c.bytes, platform_test::use_set(c.set)), c.codes) << c.what;
  // A paste's text too.
  std::string typed;
  bool line_ended = false;
  Charset latin1 = platform_test::use_set("ISO-8859-1");
  // The paste follows the same rules as the keys: 0xE9 becomes 0x82, the control 0x9B is left out
  // and 0xBD becomes 0xAB.
  platform::decode_paste("caf\xe9\x9b\xbd\x1b[201~", line_ended, typed, latin1);
  EXPECT_EQ(typed, "caf\x82\xab");
  // decode_paste adds to `typed`, so the first text has to go. `line_ended` can be used again as
  // it is, because the first paste held no line end.
  typed.clear();
  platform::decode_paste("\xf0\x9b\xd3\x1b[201~", line_ended, typed,
                         platform_test::use_set("ISO-8859-7"));
  EXPECT_EQ(typed, "\xe3\xe4");
  // A lead byte of UTF-8 is a whole character in an 8-bit set: nothing is
  // waited for. Ã has no code page 437 glyph.
  platform::DecodedKey k =
      platform::decode_key("\xc3", false, platform_test::use_set("ISO-8859-1"));
  // In UTF-8 the byte 0xC3 would ask for a second one. Here it must be taken at once and give no
  // code, or the next key would be held up or joined to it.
  EXPECT_FALSE(k.need_more);
  EXPECT_EQ(k.consumed, 1u);
  EXPECT_EQ(k.count, 0);
}

}  // namespace
