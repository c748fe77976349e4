// The terminal layer's character set: the one the user's locale names, as
// for every text program on the system.
#pragma once
#include "core/charset.h"

namespace platform {

// The character set of the locale the environment selects (LC_ALL,
// LC_CTYPE, LANG), told once: UTF-8 when its name says so after the dot
// (C.UTF-8), else the one its definition has (en_US, el_GR.ISO-8859-7), or
// for one that is not installed the one its name gives. An 8-bit set
// becomes Charset::eight_bit, its characters told to use_eight_bit_set.
// No locale, and a set without a character of its own above 0x7F, or one
// the C library cannot convert, is the C locale's: ASCII.
Charset terminal_charset();

// The characters of the 8-bit set `codeset` names (nl_langinfo(CODESET)),
// through the C library's conversion: each byte from 0xA0 up that is one
// character alone and that the LC_CTYPE in force shows one column wide.
// False when the C library cannot convert from the set.
bool eight_bit_characters(const char *codeset, CharacterMap &characters);

// The program's own name (argv[0]'s last part, which whoever started it
// chose) as it may be written to the terminal: its controls show as
// visible characters. Worked out once, on the first call, so that a last
// message after running out of memory needs no allocation of its own.
const char *shown_program_name();

}  // namespace platform
