// DOS layer: the DOS calls the programs make, over the services.
#include "platform/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef DOSVIEW_VERSION
#error "DOSVIEW_VERSION names the project's version"
#endif

namespace {

// Ends the program once what it wrote has reached standard output.
[[noreturn]] void answered(const char *name) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", name);
    std::_Exit(1);
  }
  std::_Exit(0);
}

}  // namespace

void dos::answer_options(int numargs, char **args, const char *name, const char *usage) {
  if (numargs < 2 || args[1] == nullptr) return;
  if (std::strcmp(args[1], "--help") == 0) {
    std::printf(
        "%s\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n"
        "\n"
        "The manual page %s(1) tells the rest.\n",
        usage, name);
    answered(name);
  }
  if (std::strcmp(args[1], "--version") == 0) {
    std::printf("%s (dosview) %s\n", name, DOSVIEW_VERSION);
    answered(name);
  }
}
