// The first parallel port: its BIOS status service and the printer device.
// LPT1 in the environment names the printer: unset, /dev/lp0; a character
// device; "|command", each job piped into /bin/sh -c command, run in a
// session of its own without a terminal; or a file that every job is
// appended to. The user's own terminal is never a printer: it times out.
#pragma once
#include <cstddef>

#include "printerstatus.h"  // the status bits

// BIOS printer service: 0 prints the byte `abyte`, 1 initialises the port,
// 2 reads its status. Returns the status byte. Only port 0 exists.
int biosprint(int cmd, int abyte, int port);

// The printer device: raw bytes, unchanged. A print job is everything
// written before the program next waits for a key, reads the printer
// status, runs a command or ends; it is then delivered whole in the
// background, after the jobs before it, also when the program has ended
// meanwhile. A job that fails is reported by a later status read as an I/O
// error. A program that is killed stops the jobs not yet delivered.
void prnwrite(const char *bytes, std::size_t count);
void prnputs(const char *text);  // the text alone: no line end is added
// Ends the current print job now.
void prnendjob();
