// Core layer: pure code without system calls, which every layer and the fuzzers build on.
#include "textformat.h"

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Whether the format has no conversion but %s and %%: the kind the
// programs write every page row with, which needs no printf.
bool onlystrings(const char *format) {
  for (const char *p = std::strchr(format, '%'); p; p = std::strchr(p + 2, '%'))
    if (p[1] != 's' && p[1] != '%') return false;  // so p + 2 stays within the format
  return true;
}

// The text between conversions goes in as a whole: onlystrings has made
// sure that every % is followed by an s or another %.
void withstrings(std::string &text, const char *format, va_list args) {
  for (const char *p = format;;) {
    const char *percent = std::strchr(p, '%');
    if (!percent) {
      text += p;
      return;
    }
    text.append(p, static_cast<std::size_t>(percent - p));
    if (percent[1] == '%') {
      text += '%';
    } else {
      const char *s = va_arg(args, const char *);
      text += s ? s : "(null)";
    }
    p = percent + 2;
  }
}

}  // namespace

void vformatinto(std::string &text, const char *format, va_list args) {
  text.clear();
  if (onlystrings(format)) return withstrings(text, format, args);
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
  vformatinto(text, format, args);
  return text;
}

}  // namespace platform
