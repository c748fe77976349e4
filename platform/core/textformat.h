// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// printf-style formatting into a string of any length.
#pragma once
#include <cstdarg>
#include <string>

namespace platform {

std::string vformat(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
// The same into `text`, replacing what it held: a buffer used again and
// again keeps its capacity, so that formatting allocates nothing.
void vformatinto(std::string &text, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

}  // namespace platform
