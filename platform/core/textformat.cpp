// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "core/textformat.h"

#include <cstdio>
#include <cstring>

namespace platform {

// Byte by byte: the formats are a few characters, where a call to the
// library's search costs more than the search.
bool only_strings(const char *format) {
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    if (p[1] != 's' && p[1] != '%') return false;
    ++p;  // past the s or the second %, which is within the format
  }
  return true;
}

void vformat_into(std::string &text, const char *format, va_list args) {
  text.clear();
  if (only_strings(format))
    return each_string_piece(format, args, [&text](std::string_view piece) { text += piece; });
  // Most texts fit the first try; longer ones are formatted again.
  char first[256];
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(first, sizeof first, format, args);
  if (length > 0 && static_cast<size_t>(length) < sizeof first) {
    text.assign(first, static_cast<size_t>(length));
  } else if (length > 0) {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
}

std::string vformat(const char *format, va_list args) {
  std::string text;
  vformat_into(text, format, args);
  return text;
}

}  // namespace platform
