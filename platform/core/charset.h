// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// The character sets a terminal may use, and how each shows the code page
// 437 glyphs: its own characters where it has them, the DEC line-drawing
// set for lines and shades, plain ASCII for the rest. Pure tables.
#pragma once
#include <array>
#include <string_view>

namespace platform {

// UTF-8; the locale's 8-bit set (ISO-8859-2, KOI8-R, CP1251...), whose
// characters above 0x7F the terminal layer tells once with
// use_eight_bit_set; and ASCII, for the C locale and every set without a
// character of its own above 0x7F, which gets nothing there.
enum class Charset : unsigned char { utf8, eight_bit, ascii };

// What each byte of an 8-bit set stands for, 0 where it stands for no
// character the terminal shows in one column.
using CharacterMap = std::array<char32_t, 256>;

// The set a glyph's bytes must be shown in: the terminal's G0 set is
// either ASCII or the DEC special graphics (line drawing), switched by
// ESC ( 0 and ESC ( B. Bytes 0x20-0x5E are the same in both.
enum class GlyphSet : unsigned char { either, text, line_drawing };

inline constexpr char line_drawing_on[] = "\x1b(0";
inline constexpr char line_drawing_off[] = "\x1b(B";

struct GlyphCode {
  char bytes[3];
  unsigned char length;
  GlyphSet set;
};

using GlyphTable = std::array<GlyphCode, 256>;

// The bytes that show each code page 437 byte on a terminal of `set`.
// Never a control code, and outside UTF-8 never a byte 0x80-0x9F.
const GlyphTable &glyph_codes(Charset set);

// The same for text written where no set can be switched (what is left on
// the terminal's own screen): lines and shades as ASCII (- | + = #).
const GlyphTable &plain_glyph_codes(Charset set);

inline std::string_view bytes_of(const GlyphCode &g) { return {g.bytes, g.length}; }

// Makes `characters` those of Charset::eight_bit, and builds its glyph
// tables from them. Bytes below 0xA0 keep their ASCII or no character (the
// bytes 0x80-0x9F are C1 controls in most sets, and whatever a set puts
// there goes out as line drawing or ASCII instead), and so does a byte that
// stands for a control. Until the first call the set has no character of
// its own.
void use_eight_bit_set(const CharacterMap &characters);

// The character an 8-bit set's byte stands for; 0 for a C1 control, and
// for bytes above 0x7F in UTF-8 and ASCII, which are no character alone.
char32_t character_of(Charset set, unsigned char byte);

// The byte of `set` for a character; -1 when the set has none (in UTF-8,
// every character above 0x7F).
int byte_for(Charset set, char32_t ch);

// Whether a locale's character set name (nl_langinfo(CODESET), or what its
// name has after the dot) is one of UTF-8's: "UTF-8", "utf8".
bool names_utf8(std::string_view codeset);

}  // namespace platform
