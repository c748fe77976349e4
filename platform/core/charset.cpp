// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "core/charset.h"

#include "core/cp437.h"

namespace platform {

namespace {

// ISO-8859-15 is ISO-8859-1 but for these eight bytes.
struct Latin9Change {
  unsigned char byte;
  char32_t ch;
};
constexpr Latin9Change latin9_changes[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

constexpr char32_t character_in(Charset set, unsigned char byte) {
  if (byte < 0x80) return byte;
  if (set != Charset::latin1 && set != Charset::latin9) return 0;
  if (byte < 0xA0) return 0;  // C1 controls
  if (set == Charset::latin9)
    for (const Latin9Change &c : latin9_changes)
      if (c.byte == byte) return c.ch;
  return byte;
}

constexpr int byte_in(Charset set, char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  if (set != Charset::latin1 && set != Charset::latin9) return -1;
  if (set == Charset::latin9)
    for (const Latin9Change &c : latin9_changes) {
      if (c.ch == ch) return c.byte;
      if (c.byte == ch) return -1;  // a Latin-1 character that ISO-8859-15 replaced
    }
  return ch >= 0xA0 && ch <= 0xFF ? static_cast<int>(ch) : -1;
}

// The DEC special graphics character standing for a code page 437 glyph,
// 0 for none. Double lines are drawn single and the shades and blocks
// all as the checkerboard: the set has nothing closer.
constexpr char boxes[] =
    "aaaxuuukkuxkjjjk"   // 0xB0 ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
    "mvwtqnttmlvwtqnv"   // 0xC0 └┴┬├─┼╞╟╚╔╩╦╠═╬╧
    "vwwmmllnnjlaaaaa";  // 0xD0 ╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀

struct LineDrawingChar {
  unsigned char byte;
  char dec;
};
constexpr LineDrawingChar other_line_drawing[] = {
    {0x04, '`'},  // ♦ the diamond
    {0x1C, 'm'},  // ∟ a corner
    {0x9C, '}'},  // £
    {0xE3, '{'},  // π
    {0xF1, 'g'},  // ±
    {0xF2, 'z'},  // ≥
    {0xF3, 'y'},  // ≤
    {0xF8, 'f'},  // °
    {0xF9, '~'},  // ∙ the centred dot
    {0xFA, '~'},  // ·
};

constexpr char line_drawing_for(int byte) {
  if (byte >= 0xB0 && byte <= 0xDF) return boxes[byte - 0xB0];
  for (const LineDrawingChar &c : other_line_drawing)
    if (c.byte == byte) return c.dec;
  return 0;
}

// The nearest printable ASCII to each glyph that is not ASCII itself, or
// '?' where nothing is near (written \? where two would make a trigraph).
constexpr char low_ascii[] = " oo*****#o#\?\?\?\?*><|!\?\?-|^v><L-^v";  // 0x00-0x1F
constexpr char high_ascii[] =
    "CueaaaaceeeiiiAA"    // 0x80 Çüéâäàåçêëèïîì ÄÅ
    "EaAooouuyOUcLYPf"    // 0x90 ÉæÆôöòûùÿÖÜ¢£¥₧ƒ
    "aiounNao?--\?\?!<>"  // 0xA0 áíóúñÑªº¿⌐¬½¼¡«»
    "###|++++++|+++++"    // 0xB0 ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
    "++++-++++++++=++"    // 0xC0 └┴┬├─┼╞╟╚╔╩╦╠═╬╧
    "+++++++++++#####"    // 0xD0 ╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀
    "aBGpSsutFOOd?fen"    // 0xE0 αßΓπΣσµτΦΘΩδ∞φε∩
    "=+><||/~o..vn2# ";   // 0xF0 ≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ and no-break space

static_assert(sizeof boxes == 48 + 1 && sizeof low_ascii == 32 + 1 && sizeof high_ascii == 128 + 1,
              "a character for every byte");

constexpr char ascii_for(int byte) {
  if (byte < 0x20) return low_ascii[byte];
  if (byte == 0x7F) return '?';  // ⌂
  if (byte < 0x80) return static_cast<char>(byte);
  return high_ascii[byte - 0x80];
}

// Bytes below 0x5F look the same whichever set G0 holds.
constexpr GlyphCode single(int byte, GlyphSet set) {
  GlyphCode g{};
  g.bytes[0] = static_cast<char>(byte);
  g.length = 1;
  g.set = byte >= 0x20 && byte < 0x5F ? GlyphSet::either : set;
  return g;
}

constexpr GlyphCode utf8_code(char32_t c) {
  GlyphCode g{};
  g.set = GlyphSet::either;
  if (c < 0x80) {
    g.bytes[0] = static_cast<char>(c);
    g.length = 1;
  } else if (c < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    g.length = 2;
  } else {
    g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    g.length = 3;
  }
  return g;
}

// Its own character first, then line drawing (unless `plain`), then ASCII.
constexpr GlyphCode code_for(Charset set, int byte, bool plain) {
  char32_t glyph = cp437_glyph(byte);
  if (set == Charset::utf8) return utf8_code(glyph);
  int own = byte_in(set, glyph);
  if (own >= 0x20 && own != 0x7F) return single(own, GlyphSet::text);
  if (!plain && line_drawing_for(byte))
    return single(line_drawing_for(byte), GlyphSet::line_drawing);
  return single(ascii_for(byte), GlyphSet::text);
}

constexpr GlyphTable table_for(Charset set, bool plain) {
  GlyphTable t{};
  for (int b = 0; b < 256; ++b) t[b] = code_for(set, b, plain);
  return t;
}

// Built at compile time: nothing to construct on first use or destroy at
// exit, when the sign-off still needs them.
constexpr GlyphTable tables[] = {table_for(Charset::utf8, false), table_for(Charset::latin1, false),
                                 table_for(Charset::latin9, false),
                                 table_for(Charset::ascii, false)};
constexpr GlyphTable plain_tables[] = {
    table_for(Charset::utf8, true), table_for(Charset::latin1, true),
    table_for(Charset::latin9, true), table_for(Charset::ascii, true)};

constexpr bool safe(const GlyphTable &t, Charset set) {
  for (const GlyphCode &g : t)
    for (int i = 0; i < g.length; ++i) {
      auto b = static_cast<unsigned char>(g.bytes[i]);
      if (b < 0x20 || b == 0x7F || (set != Charset::utf8 && b >= 0x80 && b < 0xA0)) return false;
      if (set == Charset::ascii && b >= 0x80) return false;
    }
  return true;
}
static_assert(safe(tables[1], Charset::latin1) && safe(tables[2], Charset::latin9) &&
                  safe(tables[3], Charset::ascii) && safe(plain_tables[3], Charset::ascii),
              "no glyph is sent as a control");

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

const GlyphTable &glyph_codes(Charset set) { return tables[static_cast<int>(set)]; }

const GlyphTable &plain_glyph_codes(Charset set) { return plain_tables[static_cast<int>(set)]; }

char32_t character_of(Charset set, unsigned char byte) { return character_in(set, byte); }

int byte_for(Charset set, char32_t ch) { return byte_in(set, ch); }

Charset charset_named(std::string_view codeset) {
  // "UTF-8", "utf8", "ISO-8859-1", "ISO_8859-1", "latin1": case, dashes
  // and underscores make no difference.
  std::string_view::size_type used = 0;
  char name[16];
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    if (used == sizeof name) return Charset::ascii;
    name[used++] = upper(c);
  }
  std::string_view n(name, used);
  if (n == "UTF8") return Charset::utf8;
  if (n == "ISO88591" || n == "LATIN1" || n == "ISO885911987") return Charset::latin1;
  if (n == "ISO885915" || n == "LATIN9" || n == "LATIN0") return Charset::latin9;
  return Charset::ascii;
}

}  // namespace platform
