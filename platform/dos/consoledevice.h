// The DOS layer's seam: the other end of every DOS call that leaves the
// program (frames, keys, the bell, standard output, the command
// interpreter, exit, the printer). The terminal device is the real one;
// another can take its place, as the in-process tests do.
#pragma once
#include <cstddef>
#include <string_view>

#include "services/shell.h"
#include "terminal/keywait.h"

namespace platform {

// A table of functions, not a class hierarchy: each device is one constant.
struct ConsoleDevice {
  // The first console call: the device gets ready.
  void (*start)();
  // The program's full screen appears with the next frame.
  void (*take_full_screen)();
  // The next key code, the frame shown first; an extended key gives 0,
  // then its scan code.
  int (*read_key)();
  // Waits until `fd` has something to read, the keyboard live meanwhile.
  InputWait (*wait_for_input)(int fd);
  // Waits for a key, the frame shown first, or for `fd` to turn readable:
  // true when a key is ready for read_key (or the keyboard has ended).
  bool (*wait_for_key_or_input)(int fd);
  void (*bell)();
  // Standard output; `on_screen` when it was drawn on the full screen.
  void (*standard_output)(std::string_view text, bool on_screen);
  bool (*is_terminal)(int handle);
  // Runs a command with the terminal handed over.
  CommandRun (*run_command)(const char *command);
  // Ends the program; never returns.
  void (*exit)(int status);
  // The printer: bytes of the current job, its end, the status byte.
  void (*print_bytes)(const char *bytes, std::size_t count);
  void (*end_print_job)();
  int (*printer_status)();
};

// The device the console calls, the terminal's unless told otherwise.
const ConsoleDevice &the_device();
// Makes `device` the console's from now on, starting afresh: a blank
// screen, nothing drawn.
void set_console_device(const ConsoleDevice &device);
// The terminal's device.
const ConsoleDevice &terminal_device();

// The console's first use: the device started, the bell wired to it.
void start_console();
// Makes the program's full screen appear, once, at the first drawing call.
void begin_full_screen();
// Rings the bell, once per key read: a binary file full of bell bytes
// rings once per key, not once per byte.
void ringbell();

}  // namespace platform
