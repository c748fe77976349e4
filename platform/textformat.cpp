#include "textformat.h"

#include <cstdio>

namespace platform {

std::string vformat(const char *format, va_list args) {
  // Most texts fit the first try; longer ones are formatted again.
  char first[256];
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(first, sizeof first, format, args);
  std::string text;
  if (length > 0 && static_cast<size_t>(length) < sizeof first) {
    text.assign(first, static_cast<size_t>(length));
  } else if (length > 0) {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace platform
