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

// Whether a text stream may still grow: a pipe, FIFO or device whose end
// has not come. A regular file never does, nor a stream opened elsewhere.
bool stream_may_grow(std::FILE *stream);
// Whether fgets with `limit` would read a piece of `stream` at once: a
// line, limit - 1 characters of text, or the end has arrived. Waits up to
// `timeout_ms` for it, the keyboard not watched; true for a regular file.
bool piece_arrived(std::FILE *stream, int limit, int timeout_ms);
// The descriptor that turns readable when more of a growing stream comes;
// -1 once it cannot grow.
int stream_descriptor(std::FILE *stream);
// The stream's next wait is a new one: its moment counts from now, and a
// wait longer than that shows the reading notice again.
void restart_reading_wait(std::FILE *stream);

}  // namespace platform
