/*
 * Compares only the first argument; a match goes to a helper that prints and never returns, so the
 * caller continues just when neither option was given.
 */
#include "platform/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef DOSVIEW_VERSION
#error "DOSVIEW_VERSION names the project's version"
#endif

namespace {

[[noreturn]] void answer(const char *name, const char *text) {
  std::fputs(text, stdout);
  // Flushed here because _Exit does not flush stdio: buffered text would be lost and a failed
  // write missed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", name);
    std::_Exit(1);
  }
  std::_Exit(0);
}

}  // namespace

void answeroptions(int numargs, char **args, const char *name, const char *usage) {
  if (numargs < 2 || args[1] == nullptr) return;
  if (std::strcmp(args[1], "--help") == 0) answer(name, usage);
  if (std::strcmp(args[1], "--version") == 0) {
    char line[128];
    std::snprintf(line, sizeof line, "%s (dosview) %s\n", name, DOSVIEW_VERSION);
    answer(name, line);
  }
}
