#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/options.h"
#include "platform/runtime.h"
#include "platform/terminal/terminal.h"
#include "view.h"

namespace {

const char usage[] =
    "Usage: view [FILE]\n"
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
  answeroptions(numargs, argc, "view", usage);
  // Keys and the screen belong to the terminal; piped input and output are
  // data. Without a terminal there is nothing to show the file on.
  if (!platform::usecontrollingterminal()) {
    std::fprintf(stderr, "view: no terminal for the keys and the screen (/dev/tty: %s)\n", std::strerror(errno));
    return 1;
  }
  dos::takecommandline(numargs, argc);
  viewmain(numargs, argc);
}
