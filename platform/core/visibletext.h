// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// Text that does not come from the program itself (a command's words, the
// print spooler's, names) as it may be written to a terminal.
#pragma once
#include <string>
#include <string_view>

#include "core/charset.h"

namespace platform {

// `text`, written in `from`, as text of `to` in which every control shows
// as a visible character: each byte below 0x20 and DEL as its code page 437
// glyph (ESC as a left arrow, CR as a note), in `to` or its nearest ASCII;
// a C1 control (U+0080-U+009F in UTF-8, a byte 0x80-0x9F of an 8-bit set)
// and a byte that is no character of `from` as '?'. Characters `to` lacks
// show as their code page 437 glyph's nearest ASCII, or '?'. What comes
// out holds no byte below 0x20, no DEL, and no C1 control of `to`. In
// ASCII, bytes above 0x7F are read as UTF-8.
std::string visible_text(std::string_view text, Charset from, Charset to);

}  // namespace platform
