// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// The key decoder: terminal bytes to DOS key codes, by table.
//
// Every terminal family's sequences (xterm and its descendants, VT220, rxvt,
// the Linux console, tmux/screen) are accepted whatever TERM says: terminfo
// alone is wrong for tmux and PuTTY. A sequence is first read by its syntax up to
// its final byte, then brought to a canonical form without its modifier
// parameter ("ESC [ 1 ; 5 A" -> "[A" with Ctrl, "ESC [ 5 ^" -> "[5~" with
// Ctrl), which is looked up in `sequences`. Keys give their code by column:
// Alt before Ctrl before Shift, as on the PC.
#include "core/keydecoder.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/cp437.h"
#include "core/utf8.h"

namespace platform {

namespace {

constexpr unsigned char esc = 0x1b;
// Longest escape sequence taken, counting its ESC bytes; longer garbage is
// dropped at this length.
constexpr std::size_t max_sequence = 32;
constexpr int escape_wait = 40;     // after ESC, ESC ESC, ESC [ or ESC O
constexpr int sequence_wait = 400;  // once a sequence has clearly begun
constexpr int utf8_wait = 40;       // inside a UTF-8 character

// A key code as the tables write it: an ordinary code 0-255, or ext(scan)
// for an extended key, which getch gives as 0 and then the scan code.
constexpr int ext(int scan) { return 0x100 | scan; }

// Modifier bits, as xterm counts them: its parameter m is 1 + these.
constexpr int mod_shift = 1;
constexpr int mod_alt = 2;
constexpr int mod_ctrl = 4;

// What one key gives plain and with each modifier.
struct KeyColumns {
  int plain, shift, ctrl, alt;
};

constexpr KeyColumns ordinary(int code) { return {code, code, code, code}; }
constexpr KeyColumns f_key(int n) { return {ext(58 + n), ext(83 + n), ext(93 + n), ext(103 + n)}; }
constexpr KeyColumns cursor(int plain, int ctrl, int alt) {
  return {ext(plain), ext(plain), ext(ctrl), ext(alt)};
}

namespace key {
constexpr KeyColumns f1 = f_key(1), f2 = f_key(2), f3 = f_key(3), f4 = f_key(4), f5 = f_key(5);
constexpr KeyColumns f6 = f_key(6), f7 = f_key(7), f8 = f_key(8), f9 = f_key(9), f10 = f_key(10);
constexpr KeyColumns f11{ext(133), ext(135), ext(137), ext(139)};
constexpr KeyColumns f12{ext(134), ext(136), ext(138), ext(140)};
constexpr KeyColumns up = cursor(72, 141, 152), down = cursor(80, 145, 160);
constexpr KeyColumns left = cursor(75, 115, 155), right = cursor(77, 116, 157);
constexpr KeyColumns home = cursor(71, 119, 151), end = cursor(79, 117, 159);
constexpr KeyColumns pgup = cursor(73, 132, 153), pgdn = cursor(81, 118, 161);
constexpr KeyColumns ins = cursor(82, 146, 162), del = cursor(83, 147, 163);
constexpr KeyColumns keypad5 = cursor(76, 143, 76);
constexpr KeyColumns tab{9, ext(15), ext(148), ext(165)};
}  // namespace key

// Escape sequences in canonical form: introducer ('[' or 'O'), for the
// endings ~ $ ^ @ the key number and '~', then the final byte. `mods` are
// implied by the sequence itself (rxvt's Shift+F3 = ESC [ 25 ~).
struct SequenceRow {
  std::string_view text;
  KeyColumns key;
  int mods = 0;
};

constexpr SequenceRow sequences[] = {
    // xterm and descendants, tmux, screen, VT220: F1..F4 (modified: ESC [ 1 ; m P)
    {"OP", key::f1},
    {"OQ", key::f2},
    {"OR", key::f3},
    {"OS", key::f4},
    {"[P", key::f1},
    {"[Q", key::f2},
    {"[R", key::f3},
    {"[S", key::f4},
    // Numbered keys; 1 4 as tmux, PuTTY, the Linux console; 7 8 as rxvt
    {"[1~", key::home},
    {"[2~", key::ins},
    {"[3~", key::del},
    {"[4~", key::end},
    {"[5~", key::pgup},
    {"[6~", key::pgdn},
    {"[7~", key::home},
    {"[8~", key::end},
    // F1..F4 of rxvt, old xterm, PuTTY (kitty's F3 too); F5..F12 of everyone
    {"[11~", key::f1},
    {"[12~", key::f2},
    {"[13~", key::f3},
    {"[14~", key::f4},
    {"[15~", key::f5},
    {"[17~", key::f6},
    {"[18~", key::f7},
    {"[19~", key::f8},
    {"[20~", key::f9},
    {"[21~", key::f10},
    {"[23~", key::f11},
    {"[24~", key::f12},
    // Shift+F3..F10 of rxvt, PuTTY, the Linux console (VT220's F13..F20)
    {"[25~", key::f3, mod_shift},
    {"[26~", key::f4, mod_shift},
    {"[28~", key::f5, mod_shift},
    {"[29~", key::f6, mod_shift},
    {"[31~", key::f7, mod_shift},
    {"[32~", key::f8, mod_shift},
    {"[33~", key::f9, mod_shift},
    {"[34~", key::f10, mod_shift},
    // Cursor keys, normal mode; [G is the Linux console's keypad 5
    {"[A", key::up},
    {"[B", key::down},
    {"[C", key::right},
    {"[D", key::left},
    {"[H", key::home},
    {"[F", key::end},
    {"[E", key::keypad5},
    {"[G", key::keypad5},
    {"[Z", key::tab, mod_shift},
    // Cursor keys, application mode; OG is the Linux console's keypad 5 there
    {"OA", key::up},
    {"OB", key::down},
    {"OC", key::right},
    {"OD", key::left},
    {"OH", key::home},
    {"OF", key::end},
    {"OE", key::keypad5},
    {"OG", key::keypad5},
    // rxvt: Shift+arrows, Ctrl+arrows
    {"[a", key::up, mod_shift},
    {"[b", key::down, mod_shift},
    {"[c", key::right, mod_shift},
    {"[d", key::left, mod_shift},
    {"Oa", key::up, mod_ctrl},
    {"Ob", key::down, mod_ctrl},
    {"Oc", key::right, mod_ctrl},
    {"Od", key::left, mod_ctrl},
    // Linux console: F1..F5
    {"[[A", key::f1},
    {"[[B", key::f2},
    {"[[C", key::f3},
    {"[[D", key::f4},
    {"[[E", key::f5},
    // Keypad, application mode, which the programs never ask for: these come
    // only from a terminal left in it. With NumLock off the digit keys are
    // the cursor keys printed on them, as on the PC (st: keypad Up is ESC O x).
    // PuTTY's Num Lock and / * - send ESC O P..S there, which stay F1..F4.
    {"Op", key::ins},
    {"Oq", key::end},
    {"Or", key::down},
    {"Os", key::pgdn},
    {"Ot", key::left},
    {"Ou", key::keypad5},
    {"Ov", key::right},
    {"Ow", key::home},
    {"Ox", key::up},
    {"Oy", key::pgup},
    {"On", key::del},
    {"Oj", ordinary('*')},
    {"Ok", ordinary('+')},
    {"Ol", ordinary(',')},
    {"Om", ordinary('-')},
    {"Oo", ordinary('/')},
    {"OM", ordinary(13)},
    {"OX", ordinary('=')},
};

// Whole sequences taken as they stand, before the canonical forms: st sends
// these for Delete and Insert outside keypad application mode, as the
// programs leave it (ESC [ 1 ; m P stays a modified F1).
constexpr SequenceRow exact_sequences[] = {{"[P", key::del}, {"[4h", key::ins}};

// What the terminal sends back to the program's own requests rather than
// for a key; `sequence` starts after the ESC.
bool is_status_answer(std::string_view sequence) {
  for (std::string_view answer : status_answers)
    if (sequence == answer.substr(1)) return true;
  return false;
}

// Endings of numbered keys and the modifiers they carry (rxvt's $ ^ @).
struct EndingRow {
  char final_byte;
  int mods;
};
constexpr EndingRow endings[] = {
    {'~', 0}, {'$', mod_shift}, {'^', mod_ctrl}, {'@', mod_ctrl | mod_shift}};

// Alt+key: each string is a run of keys with consecutive scan codes from
// `first_scan`, named by what the key types without Shift.
struct AltRow {
  std::string_view keys;
  int first_scan;
};
constexpr AltRow alt_rows[] = {
    {"\x7f", 14},         {"qwertyuiop[]\r", 16}, {"asdfghjkl;'`", 30},
    {"\\zxcvbnm,./", 43}, {"1234567890-=", 120},  {"\t", 165},
};
// Shift doesn't change an Alt code: these are looked up as the key below them.
constexpr std::string_view shifted_keys = "!@#$%^&*()_+{}:\"~|<>?";
constexpr std::string_view unshifted_keys = "1234567890-=[];'`\\,./";

// Single bytes that don't stand for themselves.
struct ByteRow {
  unsigned char byte;
  int code;
};
constexpr ByteRow bytes[] = {{0x00, ext(3)}, {'\n', '\r'}, {0x7f, 8}};

unsigned char byte_at(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

DecodedKey produce(int code, std::size_t consumed) {
  DecodedKey k;
  k.consumed = consumed;
  if (code & 0x100) {
    k.codes[1] = code & 0xff;
    k.count = 2;
  } else {
    k.codes[0] = code;
    k.count = 1;
  }
  return k;
}

DecodedKey dropped(std::size_t consumed) {
  DecodedKey k;
  k.consumed = consumed;
  return k;
}

DecodedKey status_answer(std::size_t consumed) {
  DecodedKey k;
  k.consumed = consumed;
  k.status_answer = true;
  return k;
}

DecodedKey paste_begins(std::size_t consumed) {
  DecodedKey k;
  k.consumed = consumed;
  k.paste_begins = true;
  return k;
}

DecodedKey need_more() {
  DecodedKey k;
  k.need_more = true;
  return k;
}

int column(const KeyColumns &k, int mods) {
  if (mods & mod_alt) return k.alt;
  if (mods & mod_ctrl) return k.ctrl;
  if (mods & mod_shift) return k.shift;
  return k.plain;
}

// --- Single bytes and UTF-8 ---

DecodedKey decode_byte(unsigned char b) {
  for (const ByteRow &row : bytes)
    if (row.byte == b) return produce(row.code, 1);
  return produce(b, 1);
}

DecodedKey decode_utf8_key(std::string_view input, bool expired) {
  Utf8Char c = decode_utf8(input);
  if (c.state == Utf8State::cut) return expired ? produce(byte_at(input, 0), 1) : need_more();
  if (c.state == Utf8State::invalid) return produce(byte_at(input, 0), 1);
  int code = unicode_to_cp437(c.ch);
  return code >= 0 ? produce(code, c.length) : dropped(c.length);
}

// A byte above 0x7F of an 8-bit set is a character of its own; its C1
// controls and the characters code page 437 lacks are no key.
DecodedKey decode_eight_bit(Charset set, unsigned char b) {
  char32_t ch = character_of(set, b);
  int code = ch == 0 ? -1 : unicode_to_cp437(ch);
  return code >= 0 ? produce(code, 1) : dropped(1);
}

// A key that isn't ESC: one byte, or a character of the terminal's set.
// In ASCII, bytes above 0x7F are taken as UTF-8, the likeliest they are.
DecodedKey decode_unprefixed(std::string_view input, bool expired, Charset set) {
  unsigned char b = byte_at(input, 0);
  if (b < 0x80) return decode_byte(b);
  if (set == Charset::eight_bit) return decode_eight_bit(set, b);
  return decode_utf8_key(input, expired);
}

// --- Alt+key: ESC then the key ---

// The key `b` is typed on, without Shift or Ctrl (Alt+Ctrl+A is Alt+A).
unsigned char base_key(unsigned char b) {
  if (b == 0x08) return 0x7f;
  if (b == '\n') return '\r';
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b - 'A' + 'a');
  if (b >= 1 && b <= 26 && b != '\t' && b != '\r') return static_cast<unsigned char>(b - 1 + 'a');
  std::size_t at = shifted_keys.find(static_cast<char>(b));
  return at == std::string_view::npos ? b : static_cast<unsigned char>(unshifted_keys[at]);
}

// The scan code of Alt+b, or -1 when the PC has none.
int alt_scan(unsigned char b) {
  char base = static_cast<char>(base_key(b));
  for (const AltRow &row : alt_rows) {
    std::size_t at = row.keys.find(base);
    if (at != std::string_view::npos) return row.first_scan + static_cast<int>(at);
  }
  return -1;
}

// `rest` follows an ESC and begins no sequence. A key without an Alt code
// gives its own code.
DecodedKey decode_alt_key(std::string_view rest, bool expired, Charset set) {
  int scan = alt_scan(byte_at(rest, 0));
  DecodedKey k = scan >= 0 ? produce(ext(scan), 1) : decode_unprefixed(rest, expired, set);
  if (!k.need_more) ++k.consumed;
  return k;
}

// --- Escape sequences ---

bool is_introducer(unsigned char b) { return b == '[' || b == 'O'; }
bool is_parameter(unsigned char b) { return b >= 0x30 && b <= 0x3f; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2f; }
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7e; }

enum class ScanState { complete, cut, incomplete };
// `end`: one past the final byte (complete), where the sequence breaks off
// (cut: at a control byte, or at the length cap), or the input's size.
struct ScanResult {
  ScanState state;
  std::size_t end;
};

// Reads the syntax of the sequence whose introducer is input[at].
ScanResult scan_sequence(std::string_view input, std::size_t at) {
  bool console =
      byte_at(input, at) == '[' && at + 1 < input.size() && byte_at(input, at + 1) == '[';
  bool saw_parameter = false;
  std::size_t limit = input.size() < max_sequence ? input.size() : max_sequence;
  for (std::size_t i = at + (console ? 2 : 1); i < limit; ++i) {
    unsigned char b = byte_at(input, i);
    bool ends = console ? b >= 0x20 && b <= 0x7e : is_final(b) || (b == '$' && saw_parameter);
    if (ends) return {ScanState::complete, i + 1};
    if (console || !(is_parameter(b) || is_intermediate(b))) return {ScanState::cut, i};
    saw_parameter = saw_parameter || is_parameter(b);
  }
  if (input.size() >= max_sequence) return {ScanState::cut, max_sequence};
  return {ScanState::incomplete, input.size()};
}

// Parameters "n;m" of a sequence: -1 where empty.
struct Parameters {
  int number = -1;
  int modifier = -1;
  int count = 0;
};

std::optional<Parameters> parse_parameters(std::string_view body) {
  Parameters p;
  p.count = body.empty() ? 0 : 1;
  for (char c : body) {
    if (c == ';') {
      if (++p.count > 2) return std::nullopt;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    int &field = p.count == 1 ? p.number : p.modifier;
    field = (field < 0 ? 0 : field) * 10 + (c - '0');
    if (field > 999) return std::nullopt;
  }
  return p;
}

// The modifier bits of xterm's parameter m (Meta and above are ignored).
int modifier_bits(int m) { return m > 1 ? (m - 1) & 7 : 0; }

int ending_mods(char final_byte) {
  for (const EndingRow &row : endings)
    if (row.final_byte == final_byte) return row.mods;
  return -1;
}

struct CanonicalForm {
  std::string text;
  int mods = 0;
};

// "[15;2~" -> "[15~" Shift; "[3$" -> "[3~" Shift; "[1;5A" -> "[A" Ctrl;
// "O2P" -> "OP" Shift. Empty when the parameters fit no key.
std::optional<CanonicalForm> canonicalize(std::string_view sequence) {
  char introducer = sequence.front(), final_byte = sequence.back();
  std::string_view body = sequence.substr(1, sequence.size() - 2);
  if (body == "[") return CanonicalForm{std::string(sequence), 0};
  std::optional<Parameters> p = parse_parameters(body);
  if (!p) return std::nullopt;
  int ending = ending_mods(final_byte);
  if (ending >= 0) {
    if (p->number < 0) return std::nullopt;
    std::string text = introducer + std::to_string(p->number) + '~';
    return CanonicalForm{text, ending | modifier_bits(p->modifier)};
  }
  if (p->count == 2 && p->number > 1) return std::nullopt;
  int m = p->count == 2 ? p->modifier : p->number;
  return CanonicalForm{std::string{introducer, final_byte}, modifier_bits(m)};
}

// The key of a whole sequence (introducer to final byte); nothing if unknown.
DecodedKey lookup(std::string_view sequence, int mods, std::size_t consumed) {
  for (const SequenceRow &row : exact_sequences)
    if (row.text == sequence) return produce(column(row.key, mods), consumed);
  std::optional<CanonicalForm> form = canonicalize(sequence);
  if (!form) return dropped(consumed);
  int held = mods | form->mods;
  for (const SequenceRow &row : sequences)
    if (row.text == form->text) return produce(column(row.key, held | row.mods), consumed);
  return dropped(consumed);
}

// The sequence whose introducer is input[at], with `mods` held already.
// Empty when nothing of a sequence follows the introducer (the input ends,
// expired, or a control byte follows): the caller then takes the
// introducer as a key.
std::optional<DecodedKey> decode_sequence(std::string_view input, std::size_t at, bool expired,
                                          int mods) {
  ScanResult scan = scan_sequence(input, at);
  if (scan.state == ScanState::complete && is_status_answer(input.substr(at, scan.end - at)))
    return mods == 0 ? status_answer(scan.end) : produce(27, 1);  // with Alt: Esc, then the answer
  std::string_view sequence = input.substr(at, scan.end - at);
  // With Alt the marker still begins a paste: the Esc before it is a key of
  // its own, so that the paste's text never acts as keys.
  if (scan.state == ScanState::complete && sequence == paste_start.substr(1))
    return mods == 0 ? paste_begins(scan.end) : produce(27, 1);
  if (scan.state == ScanState::complete) return lookup(sequence, mods, scan.end);
  if (scan.state == ScanState::incomplete && !expired) return need_more();
  if (scan.end == at + 1) return std::nullopt;
  return dropped(scan.end);
}

// ESC ESC: Alt in front of a whole sequence, else Alt+Esc.
DecodedKey decode_alt_escape(std::string_view input, bool expired) {
  DecodedKey alt_escape = produce(ext(1), 2);
  if (input.size() == 2) return expired ? alt_escape : need_more();
  if (!is_introducer(byte_at(input, 2))) return alt_escape;
  return decode_sequence(input, 2, expired, mod_alt).value_or(alt_escape);
}

DecodedKey decode_escape(std::string_view input, bool expired, Charset set) {
  if (input.size() == 1) return expired ? produce(27, 1) : need_more();
  unsigned char next = byte_at(input, 1);
  if (next == esc) return decode_alt_escape(input, expired);
  if (is_introducer(next))
    return decode_sequence(input, 1, expired, 0).value_or(produce(ext(alt_scan(next)), 2));
  return decode_alt_key(input.substr(1), expired, set);
}

}  // namespace

DecodedKey decode_key(std::string_view input, bool expired, Charset set) {
  if (input.empty()) return dropped(0);
  if (byte_at(input, 0) == esc) return decode_escape(input, expired, set);
  return decode_unprefixed(input, expired, set);
}

PastePart decode_paste(std::string_view input, bool &line_ended, std::string &typed, Charset set) {
  std::size_t end = input.find(paste_end);
  std::size_t text = end == std::string_view::npos ? input.size() : end;
  if (end == std::string_view::npos)
    for (std::size_t keep = std::min(paste_end.size() - 1, input.size()); keep > 0; --keep)
      if (input.substr(input.size() - keep) == paste_end.substr(0, keep)) {
        text = input.size() - keep;
        break;
      }
  std::size_t at = 0;
  while (at < text) {
    unsigned char b = byte_at(input, at);
    int code = -1;
    std::size_t length = 1;
    if (b == '\r' || b == '\n') {
      line_ended = true;
    } else if (b >= 0x80 && set == Charset::eight_bit) {
      char32_t ch = character_of(set, b);
      int glyph = ch == 0 ? -1 : unicode_to_cp437(ch);
      if (glyph >= 0x20) code = glyph;
    } else if (b >= 0x80) {
      Utf8Char c = decode_utf8(input.substr(at, text - at));
      // The rest of a character still to come.
      if (c.state == Utf8State::cut && end == std::string_view::npos) break;
      // Glyphs of codes under 32 would act as the controls they share a
      // code with (8 Backspace, 13 Enter) wherever the paste is typed.
      int glyph = c.state == Utf8State::valid ? unicode_to_cp437(c.ch) : -1;
      if (glyph >= 0x20) code = glyph;
      length = c.length;
    } else if (b >= 0x20 && b != 0x7f) {
      code = b;
    }
    if (code >= 0 && !line_ended) typed += static_cast<char>(code);
    at += length;
  }
  if (end == std::string_view::npos) return {at, false};
  return {end + paste_end.size(), true};
}

int key_wait_milliseconds(std::string_view pending) {
  if (pending.empty()) return 0;
  if (byte_at(pending, 0) != esc) return byte_at(pending, 0) >= 0x80 ? utf8_wait : 0;
  std::string_view rest = pending.substr(pending.size() > 1 && byte_at(pending, 1) == esc ? 2 : 1);
  bool begun = rest.size() > 1 && is_introducer(byte_at(rest, 0));
  return begun ? sequence_wait : escape_wait;
}

}  // namespace platform
