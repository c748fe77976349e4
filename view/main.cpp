#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/options.h"
#include "platform/runtime.h"
#include "view.h"

namespace {

// The name the viewer answers --help and --version with: the one it was
// started by, of the two it is installed as. The Debian package puts it on
// PATH as dosview, clear of the system's view, with a manual page under
// each name.
const char *invokedname(const char *path) {
  if (path == nullptr) return "view";
  const char *slash = std::strrchr(path, '/');
  const char *base = slash == nullptr ? path : slash + 1;
  return std::strcmp(base, "dosview") == 0 ? "dosview" : "view";
}

const char usagetext[] =
    "Usage: %s [FILE]\n"
    "Shows a text file 22 lines at a time in a red frame on a blue page.\n"
    "Without FILE, or when it cannot be opened, asks for a file name.\n"
    "\n"
    "Keys: Up, Down a line; PgUp, PgDn a page; Home, End the first, last page;\n"
    "F1 help; F2 open another file; F3 a shell; F4 print; F5 exit.\n"
    "\n"
    "Any other first argument is the file's name: a file named --help\n"
    "opens as ./--help.\n";

}  // namespace

int main(int numargs, char **argc) {
  const char *name = invokedname(numargs > 0 ? argc[0] : nullptr);
  char usage[sizeof usagetext + 8];
  std::snprintf(usage, sizeof usage, usagetext, name);
  dos::answer_options(numargs, argc, name, usage);
  // Keys and the screen belong to the terminal; piped input and output are
  // data. Without a terminal there is nothing to show the file on.
  if (!dos::use_controlling_terminal()) {
    std::fprintf(stderr, "view: no terminal for the keys and the screen (/dev/tty: %s)\n",
                 std::strerror(errno));
    return 1;
  }
  dos::take_command_line(numargs, argc);
  viewmain(numargs, argc);
}
