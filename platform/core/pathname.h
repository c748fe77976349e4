// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// The last part of a path name.
#pragma once
#include <string_view>

namespace platform {

// What follows the last slash; the whole path when it has none.
constexpr std::string_view basename_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
