/*
 * Passes the arguments and usage text to dos::answer_options before any key is read, then exits
 * with scanpeekmain's result, 0 after F1.
 */
#include "platform/options.h"
#include "scanpeek.h"

namespace {

const char usage[] =
    "Usage: scanpeek\n"
    "Reports the scan code of every extended key pressed (function keys,\n"
    "cursor keys, Home, End, PgUp, PgDn, Insert, Delete...) until F1.\n";

}  // namespace

int main(int numargs, char **args) {
  dos::answer_options(numargs, args, "scanpeek", usage);
  return scanpeekmain();
}
