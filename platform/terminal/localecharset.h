// The terminal layer's character set: the one the user's locale names, as
// for every text program on the system.
#pragma once
#include "core/charset.h"

namespace platform {

// The character set of the locale the environment selects (LC_ALL,
// LC_CTYPE, LANG), told once: the one its name gives after the dot
// (C.UTF-8, en_US.ISO-8859-1), else the one its definition has (en_US).
// No locale, and one without a set in its name that is not installed, is
// the C locale: ASCII.
Charset terminal_charset();

// The program's own name (argv[0]'s last part, which whoever started it
// chose) as it may be written to the terminal: its controls show as
// visible characters. Worked out once, on the first call, so that a last
// message after running out of memory needs no allocation of its own.
const char *shown_program_name();

}  // namespace platform
