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
#include "keydecoder.h"

#include <algorithm>
#include <optional>
#include <string>

#include "cp437.h"
#include "utf8.h"

namespace platform {

namespace {

constexpr unsigned char esc = 0x1b;
// Longest escape sequence taken, counting its ESC bytes; longer garbage is
// dropped at this length.
constexpr std::size_t maxsequence = 32;
constexpr int escapewait = 40;     // after ESC, ESC ESC, ESC [ or ESC O
constexpr int sequencewait = 400;  // once a sequence has clearly begun
constexpr int utf8wait = 40;       // inside a UTF-8 character

// A key code as the tables write it: an ordinary code 0-255, or ext(scan)
// for an extended key, which getch gives as 0 and then the scan code.
constexpr int ext(int scan) { return 0x100 | scan; }

// Modifier bits, as xterm counts them: its parameter m is 1 + these.
constexpr int modshift = 1;
constexpr int modalt = 2;
constexpr int modctrl = 4;

// What one key gives plain and with each modifier.
struct keycolumns {
  int plain, shift, ctrl, alt;
};

constexpr keycolumns ordinary(int code) { return {code, code, code, code}; }
constexpr keycolumns fkey(int n) { return {ext(58 + n), ext(83 + n), ext(93 + n), ext(103 + n)}; }
constexpr keycolumns cursor(int plain, int ctrl, int alt) {
  return {ext(plain), ext(plain), ext(ctrl), ext(alt)};
}

namespace key {
constexpr keycolumns f1 = fkey(1), f2 = fkey(2), f3 = fkey(3), f4 = fkey(4), f5 = fkey(5);
constexpr keycolumns f6 = fkey(6), f7 = fkey(7), f8 = fkey(8), f9 = fkey(9), f10 = fkey(10);
constexpr keycolumns f11{ext(133), ext(135), ext(137), ext(139)};
constexpr keycolumns f12{ext(134), ext(136), ext(138), ext(140)};
constexpr keycolumns up = cursor(72, 141, 152), down = cursor(80, 145, 160);
constexpr keycolumns left = cursor(75, 115, 155), right = cursor(77, 116, 157);
constexpr keycolumns home = cursor(71, 119, 151), end = cursor(79, 117, 159);
constexpr keycolumns pgup = cursor(73, 132, 153), pgdn = cursor(81, 118, 161);
constexpr keycolumns ins = cursor(82, 146, 162), del = cursor(83, 147, 163);
constexpr keycolumns keypad5 = cursor(76, 143, 76);
constexpr keycolumns tab{9, ext(15), ext(148), ext(165)};
}  // namespace key

// Escape sequences in canonical form: introducer ('[' or 'O'), for the
// endings ~ $ ^ @ the key number and '~', then the final byte. `mods` are
// implied by the sequence itself (rxvt's Shift+F3 = ESC [ 25 ~).
struct sequencerow {
  std::string_view text;
  keycolumns key;
  int mods = 0;
};

constexpr sequencerow sequences[] = {
    // xterm and descendants, tmux, screen, VT220: F1..F4 (modified: ESC [ 1 ; m P)
    {"OP", key::f1}, {"OQ", key::f2}, {"OR", key::f3}, {"OS", key::f4},
    {"[P", key::f1}, {"[Q", key::f2}, {"[R", key::f3}, {"[S", key::f4},
    // Numbered keys; 1 4 as tmux, PuTTY, the Linux console; 7 8 as rxvt
    {"[1~", key::home}, {"[2~", key::ins}, {"[3~", key::del}, {"[4~", key::end},
    {"[5~", key::pgup}, {"[6~", key::pgdn}, {"[7~", key::home}, {"[8~", key::end},
    // F1..F4 of rxvt, old xterm, PuTTY (kitty's F3 too); F5..F12 of everyone
    {"[11~", key::f1}, {"[12~", key::f2}, {"[13~", key::f3}, {"[14~", key::f4},
    {"[15~", key::f5}, {"[17~", key::f6}, {"[18~", key::f7}, {"[19~", key::f8},
    {"[20~", key::f9}, {"[21~", key::f10}, {"[23~", key::f11}, {"[24~", key::f12},
    // Shift+F3..F10 of rxvt, PuTTY, the Linux console (VT220's F13..F20)
    {"[25~", key::f3, modshift}, {"[26~", key::f4, modshift},
    {"[28~", key::f5, modshift}, {"[29~", key::f6, modshift},
    {"[31~", key::f7, modshift}, {"[32~", key::f8, modshift},
    {"[33~", key::f9, modshift}, {"[34~", key::f10, modshift},
    // Cursor keys, normal mode; [G is the Linux console's keypad 5
    {"[A", key::up}, {"[B", key::down}, {"[C", key::right}, {"[D", key::left},
    {"[H", key::home}, {"[F", key::end}, {"[E", key::keypad5}, {"[G", key::keypad5},
    {"[Z", key::tab, modshift},
    // Cursor keys, application mode
    {"OA", key::up}, {"OB", key::down}, {"OC", key::right}, {"OD", key::left},
    {"OH", key::home}, {"OF", key::end}, {"OE", key::keypad5},
    // rxvt: Shift+arrows, Ctrl+arrows
    {"[a", key::up, modshift}, {"[b", key::down, modshift},
    {"[c", key::right, modshift}, {"[d", key::left, modshift},
    {"Oa", key::up, modctrl}, {"Ob", key::down, modctrl},
    {"Oc", key::right, modctrl}, {"Od", key::left, modctrl},
    // Linux console: F1..F5
    {"[[A", key::f1}, {"[[B", key::f2}, {"[[C", key::f3}, {"[[D", key::f4}, {"[[E", key::f5},
    // Keypad, application mode, which the programs never ask for: these come
    // only from a terminal left in it. With NumLock off the digit keys are
    // the cursor keys printed on them, as on the PC (st: keypad Up is ESC O x).
    // PuTTY's Num Lock and / * - send ESC O P..S there, which stay F1..F4.
    {"Op", key::ins}, {"Oq", key::end}, {"Or", key::down}, {"Os", key::pgdn},
    {"Ot", key::left}, {"Ou", key::keypad5}, {"Ov", key::right}, {"Ow", key::home},
    {"Ox", key::up}, {"Oy", key::pgup}, {"On", key::del},
    {"Oj", ordinary('*')}, {"Ok", ordinary('+')}, {"Ol", ordinary(',')}, {"Om", ordinary('-')},
    {"Oo", ordinary('/')}, {"OM", ordinary(13)}, {"OX", ordinary('=')},
};

// Whole sequences taken as they stand, before the canonical forms: st sends
// these for Delete and Insert outside keypad application mode, as the
// programs leave it (ESC [ 1 ; m P stays a modified F1).
constexpr sequencerow exactsequences[] = {{"[P", key::del}, {"[4h", key::ins}};

// What the terminal sends back to the program's own requests rather than
// for a key; `sequence` starts after the ESC.
bool isstatusanswer(std::string_view sequence) {
  for (std::string_view answer : statusanswers)
    if (sequence == answer.substr(1)) return true;
  return false;
}

// Endings of numbered keys and the modifiers they carry (rxvt's $ ^ @).
struct endingrow {
  char finalbyte;
  int mods;
};
constexpr endingrow endings[] = {
    {'~', 0}, {'$', modshift}, {'^', modctrl}, {'@', modctrl | modshift}};

// Alt+key: each string is a run of keys with consecutive scan codes from
// `firstscan`, named by what the key types without Shift.
struct altrow {
  std::string_view keys;
  int firstscan;
};
constexpr altrow altrows[] = {
    {"\x7f", 14}, {"qwertyuiop[]\r", 16}, {"asdfghjkl;'`", 30},
    {"\\zxcvbnm,./", 43}, {"1234567890-=", 120}, {"\t", 165},
};
// Shift doesn't change an Alt code: these are looked up as the key below them.
constexpr std::string_view shiftedkeys = "!@#$%^&*()_+{}:\"~|<>?";
constexpr std::string_view unshiftedkeys = "1234567890-=[];'`\\,./";

// Single bytes that don't stand for themselves.
struct byterow {
  unsigned char byte;
  int code;
};
constexpr byterow bytes[] = {{0x00, ext(3)}, {'\n', '\r'}, {0x7f, 8}};

unsigned char byteat(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

decodedkey produce(int code, std::size_t consumed) {
  decodedkey k;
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

decodedkey dropped(std::size_t consumed) {
  decodedkey k;
  k.consumed = consumed;
  return k;
}

decodedkey statusanswer(std::size_t consumed) {
  decodedkey k;
  k.consumed = consumed;
  k.statusanswer = true;
  return k;
}

decodedkey pastebegins(std::size_t consumed) {
  decodedkey k;
  k.consumed = consumed;
  k.pastebegins = true;
  return k;
}

decodedkey needmore() {
  decodedkey k;
  k.needmore = true;
  return k;
}

int column(const keycolumns &k, int mods) {
  if (mods & modalt) return k.alt;
  if (mods & modctrl) return k.ctrl;
  if (mods & modshift) return k.shift;
  return k.plain;
}

// --- Single bytes and UTF-8 ---

decodedkey decodebyte(unsigned char b) {
  for (const byterow &row : bytes)
    if (row.byte == b) return produce(row.code, 1);
  return produce(b, 1);
}

decodedkey decodeutf8key(std::string_view input, bool expired) {
  utf8char c = decodeutf8(input);
  if (c.state == utf8state::cut) return expired ? produce(byteat(input, 0), 1) : needmore();
  if (c.state == utf8state::invalid) return produce(byteat(input, 0), 1);
  int code = unicodetocp437(c.ch);
  return code >= 0 ? produce(code, c.length) : dropped(c.length);
}

// A byte above 0x7F of an 8-bit set is a character of its own; its C1
// controls and the characters code page 437 lacks are no key.
decodedkey decodeeightbit(charset set, unsigned char b) {
  char32_t ch = characterof(set, b);
  int code = ch == 0 ? -1 : unicodetocp437(ch);
  return code >= 0 ? produce(code, 1) : dropped(1);
}

// A key that isn't ESC: one byte, or a character of the terminal's set.
// In ASCII, bytes above 0x7F are taken as UTF-8, the likeliest they are.
decodedkey decodeunprefixed(std::string_view input, bool expired, charset set) {
  unsigned char b = byteat(input, 0);
  if (b < 0x80) return decodebyte(b);
  if (set == charset::latin1 || set == charset::latin9) return decodeeightbit(set, b);
  return decodeutf8key(input, expired);
}

// --- Alt+key: ESC then the key ---

// The key `b` is typed on, without Shift or Ctrl (Alt+Ctrl+A is Alt+A).
unsigned char basekey(unsigned char b) {
  if (b == 0x08) return 0x7f;
  if (b == '\n') return '\r';
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b - 'A' + 'a');
  if (b >= 1 && b <= 26 && b != '\t' && b != '\r') return static_cast<unsigned char>(b - 1 + 'a');
  std::size_t at = shiftedkeys.find(static_cast<char>(b));
  return at == std::string_view::npos ? b : static_cast<unsigned char>(unshiftedkeys[at]);
}

// The scan code of Alt+b, or -1 when the PC has none.
int altscan(unsigned char b) {
  char base = static_cast<char>(basekey(b));
  for (const altrow &row : altrows) {
    std::size_t at = row.keys.find(base);
    if (at != std::string_view::npos) return row.firstscan + static_cast<int>(at);
  }
  return -1;
}

// `rest` follows an ESC and begins no sequence. A key without an Alt code
// gives its own code.
decodedkey decodealtkey(std::string_view rest, bool expired, charset set) {
  int scan = altscan(byteat(rest, 0));
  decodedkey k = scan >= 0 ? produce(ext(scan), 1) : decodeunprefixed(rest, expired, set);
  if (!k.needmore) ++k.consumed;
  return k;
}

// --- Escape sequences ---

bool isintroducer(unsigned char b) { return b == '[' || b == 'O'; }
bool isparameter(unsigned char b) { return b >= 0x30 && b <= 0x3f; }
bool isintermediate(unsigned char b) { return b >= 0x20 && b <= 0x2f; }
bool isfinal(unsigned char b) { return b >= 0x40 && b <= 0x7e; }

enum class scanstate { complete, cut, incomplete };
// `end`: one past the final byte (complete), where the sequence breaks off
// (cut: at a control byte, or at the length cap), or the input's size.
struct scanresult {
  scanstate state;
  std::size_t end;
};

// Reads the syntax of the sequence whose introducer is input[at].
scanresult scansequence(std::string_view input, std::size_t at) {
  bool console = byteat(input, at) == '[' && at + 1 < input.size() && byteat(input, at + 1) == '[';
  bool sawparameter = false;
  std::size_t limit = input.size() < maxsequence ? input.size() : maxsequence;
  for (std::size_t i = at + (console ? 2 : 1); i < limit; ++i) {
    unsigned char b = byteat(input, i);
    bool ends = console ? b >= 0x20 && b <= 0x7e : isfinal(b) || (b == '$' && sawparameter);
    if (ends) return {scanstate::complete, i + 1};
    if (console || !(isparameter(b) || isintermediate(b))) return {scanstate::cut, i};
    sawparameter = sawparameter || isparameter(b);
  }
  if (input.size() >= maxsequence) return {scanstate::cut, maxsequence};
  return {scanstate::incomplete, input.size()};
}

// Parameters "n;m" of a sequence: -1 where empty.
struct parameters {
  int number = -1;
  int modifier = -1;
  int count = 0;
};

std::optional<parameters> parseparameters(std::string_view body) {
  parameters p;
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
int modifierbits(int m) { return m > 1 ? (m - 1) & 7 : 0; }

int endingmods(char finalbyte) {
  for (const endingrow &row : endings)
    if (row.finalbyte == finalbyte) return row.mods;
  return -1;
}

struct canonicalform {
  std::string text;
  int mods = 0;
};

// "[15;2~" -> "[15~" Shift; "[3$" -> "[3~" Shift; "[1;5A" -> "[A" Ctrl;
// "O2P" -> "OP" Shift. Empty when the parameters fit no key.
std::optional<canonicalform> canonicalize(std::string_view sequence) {
  char introducer = sequence.front(), finalbyte = sequence.back();
  std::string_view body = sequence.substr(1, sequence.size() - 2);
  if (body == "[") return canonicalform{std::string(sequence), 0};
  std::optional<parameters> p = parseparameters(body);
  if (!p) return std::nullopt;
  int ending = endingmods(finalbyte);
  if (ending >= 0) {
    if (p->number < 0) return std::nullopt;
    std::string text = introducer + std::to_string(p->number) + '~';
    return canonicalform{text, ending | modifierbits(p->modifier)};
  }
  if (p->count == 2 && p->number > 1) return std::nullopt;
  int m = p->count == 2 ? p->modifier : p->number;
  return canonicalform{std::string{introducer, finalbyte}, modifierbits(m)};
}

// The key of a whole sequence (introducer to final byte); nothing if unknown.
decodedkey lookup(std::string_view sequence, int mods, std::size_t consumed) {
  for (const sequencerow &row : exactsequences)
    if (row.text == sequence) return produce(column(row.key, mods), consumed);
  std::optional<canonicalform> form = canonicalize(sequence);
  if (!form) return dropped(consumed);
  int held = mods | form->mods;
  for (const sequencerow &row : sequences)
    if (row.text == form->text) return produce(column(row.key, held | row.mods), consumed);
  return dropped(consumed);
}

// The sequence whose introducer is input[at], with `mods` held already.
// Empty when nothing of a sequence follows the introducer (the input ends,
// expired, or a control byte follows): the caller then takes the
// introducer as a key.
std::optional<decodedkey> decodesequence(std::string_view input, std::size_t at, bool expired,
                                         int mods) {
  scanresult scan = scansequence(input, at);
  if (scan.state == scanstate::complete && isstatusanswer(input.substr(at, scan.end - at)))
    return mods == 0 ? statusanswer(scan.end) : produce(27, 1);  // with Alt: Esc, then the answer
  std::string_view sequence = input.substr(at, scan.end - at);
  // With Alt the marker still begins a paste: the Esc before it is a key of
  // its own, so that the paste's text never acts as keys.
  if (scan.state == scanstate::complete && sequence == pastestart.substr(1))
    return mods == 0 ? pastebegins(scan.end) : produce(27, 1);
  if (scan.state == scanstate::complete) return lookup(sequence, mods, scan.end);
  if (scan.state == scanstate::incomplete && !expired) return needmore();
  if (scan.end == at + 1) return std::nullopt;
  return dropped(scan.end);
}

// ESC ESC: Alt in front of a whole sequence, else Alt+Esc.
decodedkey decodealtescape(std::string_view input, bool expired) {
  decodedkey altescape = produce(ext(1), 2);
  if (input.size() == 2) return expired ? altescape : needmore();
  if (!isintroducer(byteat(input, 2))) return altescape;
  return decodesequence(input, 2, expired, modalt).value_or(altescape);
}

decodedkey decodeescape(std::string_view input, bool expired, charset set) {
  if (input.size() == 1) return expired ? produce(27, 1) : needmore();
  unsigned char next = byteat(input, 1);
  if (next == esc) return decodealtescape(input, expired);
  if (isintroducer(next))
    return decodesequence(input, 1, expired, 0).value_or(produce(ext(altscan(next)), 2));
  return decodealtkey(input.substr(1), expired, set);
}

}  // namespace

decodedkey decodekey(std::string_view input, bool expired, charset set) {
  if (input.empty()) return dropped(0);
  if (byteat(input, 0) == esc) return decodeescape(input, expired, set);
  return decodeunprefixed(input, expired, set);
}

pastepart decodepaste(std::string_view input, bool &lineended, std::string &typed, charset set) {
  std::size_t end = input.find(pasteend);
  std::size_t text = end == std::string_view::npos ? input.size() : end;
  if (end == std::string_view::npos)
    for (std::size_t keep = std::min(pasteend.size() - 1, input.size()); keep > 0; --keep)
      if (input.substr(input.size() - keep) == pasteend.substr(0, keep)) {
        text = input.size() - keep;
        break;
      }
  std::size_t at = 0;
  while (at < text) {
    unsigned char b = byteat(input, at);
    int code = -1;
    std::size_t length = 1;
    if (b == '\r' || b == '\n') {
      lineended = true;
    } else if (b >= 0x80 && (set == charset::latin1 || set == charset::latin9)) {
      char32_t ch = characterof(set, b);
      int glyph = ch == 0 ? -1 : unicodetocp437(ch);
      if (glyph >= 0x20) code = glyph;
    } else if (b >= 0x80) {
      utf8char c = decodeutf8(input.substr(at, text - at));
      // The rest of a character still to come.
      if (c.state == utf8state::cut && end == std::string_view::npos) break;
      // Glyphs of codes under 32 would act as the controls they share a
      // code with (8 Backspace, 13 Enter) wherever the paste is typed.
      int glyph = c.state == utf8state::valid ? unicodetocp437(c.ch) : -1;
      if (glyph >= 0x20) code = glyph;
      length = c.length;
    } else if (b >= 0x20 && b != 0x7f) {
      code = b;
    }
    if (code >= 0 && !lineended) typed += static_cast<char>(code);
    at += length;
  }
  if (end == std::string_view::npos) return {at, false};
  return {end + pasteend.size(), true};
}

int keywaitmilliseconds(std::string_view pending) {
  if (pending.empty()) return 0;
  if (byteat(pending, 0) != esc) return byteat(pending, 0) >= 0x80 ? utf8wait : 0;
  std::string_view rest = pending.substr(pending.size() > 1 && byteat(pending, 1) == esc ? 2 : 1);
  bool begun = rest.size() > 1 && isintroducer(byteat(rest, 0));
  return begun ? sequencewait : escapewait;
}

}  // namespace platform
