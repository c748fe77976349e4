// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// The character sets a terminal may use, and how each shows the code page
// 437 glyphs: its own characters where it has them, the DEC line-drawing
// set for lines and shades, plain ASCII for the rest. Pure tables.
#pragma once
#include <array>
#include <string_view>

namespace platform {

// UTF-8; ISO-8859-1 and ISO-8859-15, whose bytes 0x80-0x9F are controls
// (C1); and ASCII, for the C locale and every set not named here, which
// gets nothing above 0x7F.
enum class Charset : unsigned char { utf8, latin1, latin9, ascii };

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

// The character an 8-bit set's byte stands for; 0 for a C1 control, and
// for bytes above 0x7F in UTF-8 and ASCII, which are no character alone.
char32_t character_of(Charset set, unsigned char byte);

// The byte of `set` for a character; -1 when the set has none (in UTF-8,
// every character above 0x7F).
int byte_for(Charset set, char32_t ch);

// The set a locale's character set name (nl_langinfo(CODESET)) stands for.
Charset charset_named(std::string_view codeset);

}  // namespace platform
