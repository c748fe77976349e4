// The DOS layer's seam: the other end of every DOS call that leaves the
// program (frames, keys, the bell, standard output, the command
// interpreter, exit, the printer). The terminal device is the real one;
// another can take its place, as the in-process tests do.
#pragma once
#include <cstddef>
#include <string_view>

#include "keywait.h"
#include "shell.h"

namespace platform {

// A table of functions, not a class hierarchy: each device is one constant.
struct consoledevice {
  // The first console call: the device gets ready.
  void (*start)();
  // The program's full screen appears with the next frame.
  void (*takefullscreen)();
  // The next key code, the frame shown first; an extended key gives 0,
  // then its scan code.
  int (*readkey)();
  // Waits until `fd` has something to read, the keyboard live meanwhile.
  inputwait (*waitforinput)(int fd);
  void (*bell)();
  // Standard output; `onscreen` when it was drawn on the full screen.
  void (*standardoutput)(std::string_view text, bool onscreen);
  bool (*isterminal)(int handle);
  // Runs a command with the terminal handed over.
  commandrun (*runcommand)(const char *command);
  // Ends the program; never returns.
  void (*exit)(int status);
  // The printer: bytes of the current job, its end, the status byte.
  void (*printbytes)(const char *bytes, std::size_t count);
  void (*endprintjob)();
  int (*printerstatus)();
};

// The device the console calls, the terminal's unless told otherwise.
const consoledevice &thedevice();
// Makes `device` the console's from now on, starting afresh: a blank
// screen, nothing drawn.
void setconsoledevice(const consoledevice &device);
// The terminal's device.
const consoledevice &terminaldevice();

// The console's first use: the device started, the bell wired to it.
void startconsole();
// Makes the program's full screen appear, once, at the first drawing call.
void beginfullscreen();
// Rings the bell, once per key read: a binary file full of bell bytes
// rings once per key, not once per byte.
void ringbell();

}  // namespace platform
