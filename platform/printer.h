// The first parallel port: its BIOS status service and the printer device.
// LPT1 in the environment names the printer: unset, /dev/lp0 where it
// exists, else the print spooler's default destination; "cups:QUEUE" a
// spooler queue ("cups:" the default); a character device; "|command",
// each job piped into /bin/sh -c command, run in a session of its own
// without a terminal, in the program's directory; or a file that every job
// is appended to. The user's own terminal is never a printer: it times out.
#pragma once
#include <cstddef>

#include "core/printerstatus.h"  // the status bits

// BIOS printer service: 0 prints the byte `abyte`, 1 initialises the port,
// 2 reads its status. Returns the status byte. Only port 0 exists.
int biosprint(int cmd, int abyte, int port);

namespace dos {
// The printer device: raw bytes, unchanged. A print job is everything
// written before the program next waits for a key, reads the printer
// status, runs a command or ends; it is then handed to a process of the
// program's, its print feeder, and delivered whole in the background,
// after the jobs before it, also when the program has ended meanwhile.
// Each failed job is told once: while the program runs, as an I/O error by
// the next status read; after its normal end, on standard error, a line
// each, then a line for the jobs still on their way. A hangup ends the
// program as its normal end does; any other signal that ends it drops the
// jobs the printer has not begun to take, but never cuts one it has.
void print_bytes(const char *bytes, std::size_t count);
void print_text(const char *text);  // the text alone: no line end is added
// Ends the current print job now.
void end_print_job();
// Names the jobs that follow after the file they print (code page 437),
// for the user: the spooler's queue shows it, failures are told by it.
void set_print_title(const char *name);
}  // namespace dos
