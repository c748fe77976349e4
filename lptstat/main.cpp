#include "lptstat.h"
#include "platform/keyboard.h"
#include "platform/options.h"

namespace {

const char usage[] =
    "Usage: lptstat\n"
    "Asks for the printer to be switched on, waits for a key, then names\n"
    "each status bit of the first printer port, a line each. LPT1 in the\n"
    "environment names the printer.\n";

}  // namespace

int main(int numargs, char **args) {
  dos::answer_options(numargs, args, "lptstat", usage);
  // In a script (lptstat < /dev/null) the end of input stands for the key.
  dos::end_of_input_as_key('\r');
  return lptstatmain();
}
