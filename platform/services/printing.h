// The services layer's printer: jobs spooled and handed to the feeder that
// delivers them in the background (printer.cpp tells where LPT1 goes).
#pragma once
#include <cstddef>

namespace platform {

// Bytes of the current job; the job starts with its first byte.
void printer_write(const char *bytes, std::size_t count);
// Ends the current print job now.
void printer_end_job();
// Names the jobs that follow after the file they print (code page 437).
void printer_title(const char *name);
// The BIOS status byte: a job that failed since the last read reports an
// I/O error once, else the target's status.
int printer_read_status();
// Ends the current job and waits until every job handed over so far has
// been delivered or has failed. The programs never wait so.
void printer_wait();

}  // namespace platform
