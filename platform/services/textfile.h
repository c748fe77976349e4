// The services layer's DOS files: text-mode streams that drop carriage
// returns and end at Ctrl-Z, and waits the user can end.
#pragma once
#include <cstdio>

#include "terminal/keywait.h"

namespace platform {

// Opens a file whose name is in code page 437; "r" or "rt" is text mode.
std::FILE *open_dos_file(const char *name, const char *mode);
// Called once per file when a read has waited more than a moment.
void set_reading_notice(void (*notice)(const char *name));
// How a text read waits from then on; without one, it waits for the file.
void set_reading_wait(InputWait (*wait)(int fd));

}  // namespace platform
