// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// printf-style formatting into a string of any length.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::string vformat(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
// The same into `text`, replacing what it held: a buffer used again and
// again keeps its capacity, so that formatting allocates nothing.
void vformat_into(std::string &text, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));

// Whether the format has no conversion but %s and %%: the kind the
// programs write every page row with, which needs no printf.
bool only_strings(const char *format);

// The text such a format gives, piece by piece as views of the format and
// of its arguments, handed to `put` in order: nothing is copied.
template <class PieceTaker>
void each_string_piece(const char *format, va_list args, PieceTaker &&put) {
  for (const char *p = format;;) {
    const char *percent = p;
    while (*percent != '\0' && *percent != '%') ++percent;
    if (percent > p) put(std::string_view(p, static_cast<std::size_t>(percent - p)));
    if (*percent == '\0') return;
    if (percent[1] == '%') {
      put(std::string_view("%"));
    } else {
      const char *s = va_arg(args, const char *);
      put(std::string_view(s ? s : "(null)"));
    }
    p = percent + 2;
  }
}

}  // namespace platform
