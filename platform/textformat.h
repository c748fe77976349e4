// printf-style formatting into a string of any length.
#pragma once
#include <cstdarg>
#include <string>

namespace platform {

std::string vformat(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace platform
