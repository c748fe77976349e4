// The DOS layer's seam: the other end of every DOS call that leaves the
// program (frames, keys, the bell, standard output, the command
// interpreter, exit, the printer). The terminal device is the real one;
// another can take its place, as a scripted console does for tests.
#pragma once
#include <cstddef>
#include <string_view>

#include "keywait.h"
#include "shell.h"

namespace platform {

struct consoledevice {
  virtual ~consoledevice() = default;
  // The first console call: the device gets ready.
  virtual void start() = 0;
  // The program's full screen appears with the next frame.
  virtual void takefullscreen() = 0;
  // The next key code, the frame shown first; an extended key gives 0,
  // then its scan code.
  virtual int readkey() = 0;
  // Waits until `fd` has something to read, the keyboard live meanwhile.
  virtual inputwait waitforinput(int fd) = 0;
  virtual void bell() = 0;
  // Standard output; `onscreen` when it was drawn on the full screen.
  virtual void standardoutput(std::string_view text, bool onscreen) = 0;
  virtual bool isterminal(int handle) = 0;
  // Runs a command with the terminal handed over.
  virtual commandrun runcommand(const char *command) = 0;
  [[noreturn]] virtual void exit(int status) = 0;
  // The printer: bytes of the current job, its end, the status byte.
  virtual void printbytes(const char *bytes, std::size_t count) = 0;
  virtual void endprintjob() = 0;
  virtual int printerstatus() = 0;
};

// The device the console calls, the terminal's unless told otherwise.
consoledevice &thedevice();
// Makes `device` the console's from now on, starting afresh: a blank
// screen, nothing drawn.
void setconsoledevice(consoledevice &device);
// The terminal's device.
consoledevice &terminaldevice();

// The console's first use: the device started, the bell wired to it.
void startconsole();
// Makes the program's full screen appear, once, at the first drawing call.
void beginfullscreen();
// Rings the bell, once per key read: a binary file full of bell bytes
// rings once per key, not once per byte.
void ringbell();

}  // namespace platform
