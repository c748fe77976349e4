// dos::isatty: which standard handles are terminals.
#include <unistd.h>

#include "runtime.h"
#include "session.h"

int dos::isatty(int handle) {
  if (handle == STDIN_FILENO && platform::thesession().scripted) return 1;
  return ::isatty(handle);
}
