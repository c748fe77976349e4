// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "core/charset.h"

#include "core/cp437.h"

namespace platform {

namespace {

constexpr char32_t character_in(const CharacterMap &map, Charset set, unsigned char byte) {
  if (byte < 0x80) return byte;
  return set == Charset::eight_bit ? map[byte] : 0;
}

constexpr int byte_in(const CharacterMap &map, Charset set, char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  if (set != Charset::eight_bit || ch < 0xA0) return -1;
  for (int b = 0xA0; b < 0x100; ++b)
    if (map[b] == ch) return b;
  return -1;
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
constexpr GlyphCode code_for(const CharacterMap &map, Charset set, int byte, bool plain) {
  char32_t glyph = cp437_glyph(byte);
  if (set == Charset::utf8) return utf8_code(glyph);
  int own = byte_in(map, set, glyph);
  if (own >= 0x20 && own != 0x7F) return single(own, GlyphSet::text);
  if (!plain && line_drawing_for(byte))
    return single(line_drawing_for(byte), GlyphSet::line_drawing);
  return single(ascii_for(byte), GlyphSet::text);
}

constexpr GlyphTable table_for(const CharacterMap &map, Charset set, bool plain) {
  GlyphTable t{};
  for (int b = 0; b < 256; ++b) t[b] = code_for(map, set, b, plain);
  return t;
}

constexpr CharacterMap no_characters{};

// Built at compile time: nothing to construct on first use or destroy at
// exit, when the sign-off still needs them. The 8-bit set's tables start
// as ASCII with line drawing, are rebuilt in place once its characters are
// known, and are never freed either.
constexpr GlyphTable utf8_tables[] = {table_for(no_characters, Charset::utf8, false),
                                      table_for(no_characters, Charset::utf8, true)};
constexpr GlyphTable ascii_tables[] = {table_for(no_characters, Charset::ascii, false),
                                       table_for(no_characters, Charset::ascii, true)};

struct EightBitSet {
  CharacterMap characters;
  GlyphTable tables[2];
};
constinit EightBitSet eight_bit_set{no_characters,
                                    {table_for(no_characters, Charset::eight_bit, false),
                                     table_for(no_characters, Charset::eight_bit, true)}};

constexpr bool safe(const GlyphTable &t, Charset set) {
  for (const GlyphCode &g : t)
    for (int i = 0; i < g.length; ++i) {
      auto b = static_cast<unsigned char>(g.bytes[i]);
      if (b < 0x20 || b == 0x7F || (set != Charset::utf8 && b >= 0x80 && b < 0xA0)) return false;
      if (set == Charset::ascii && b >= 0x80) return false;
    }
  return true;
}
static_assert(safe(ascii_tables[0], Charset::ascii) && safe(ascii_tables[1], Charset::ascii),
              "no glyph is sent as a control");

const GlyphTable &table(Charset set, bool plain) {
  if (set == Charset::utf8) return utf8_tables[plain];
  if (set == Charset::eight_bit) return eight_bit_set.tables[plain];
  return ascii_tables[plain];
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void use_eight_bit_set(const CharacterMap &characters) {
  CharacterMap &map = eight_bit_set.characters;
  for (int b = 0; b < 0x100; ++b) {
    char32_t ch = characters[b];
    // Controls (C0, DEL, C1) and characters past Unicode are never shown.
    bool shown = b >= 0xA0 && ch >= 0xA0 && ch <= 0x10FFFF;
    map[b] = shown ? ch : 0;
  }
  for (int plain = 0; plain < 2; ++plain)
    eight_bit_set.tables[plain] = table_for(map, Charset::eight_bit, plain != 0);
}

const GlyphTable &glyph_codes(Charset set) { return table(set, false); }

const GlyphTable &plain_glyph_codes(Charset set) { return table(set, true); }

char32_t character_of(Charset set, unsigned char byte) {
  return character_in(eight_bit_set.characters, set, byte);
}

int byte_for(Charset set, char32_t ch) { return byte_in(eight_bit_set.characters, set, ch); }

bool names_utf8(std::string_view codeset) {
  // "UTF-8", "utf8", "Utf_8": case, dashes and underscores make no
  // difference.
  std::string_view::size_type used = 0;
  char name[8];
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    if (used == sizeof name) return false;
    name[used++] = upper(c);
  }
  return std::string_view(name, used) == "UTF8";
}

}  // namespace platform
