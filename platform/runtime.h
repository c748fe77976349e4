// The DOS runtime services the programs use beside the console: text-mode
// files, standard output, the environment and the command interpreter.
#pragma once
#include <cstdio>

namespace dos {

// The command line as the program sees it: each argument after the
// program's name is turned, in place, from the terminal's UTF-8 into code
// page 437, as a name typed at the keyboard is. fopen opens such a name as
// the file the user gave.
void take_command_line(int numargs, char **args);

// Opens a file. Its name is in code page 437, as the console shows it. In text mode ("r") every
// carriage return is removed and a byte 26 ends the file; the name "-" is standard input. A
// directory cannot be opened.
std::FILE *fopen(const char *name, const char *mode);
// Text-mode reads never make the user wait unawares: once a read has waited
// more than a moment (a FIFO without a writer, a slow pipe), `notice` is
// called once with the file's name, and F5, Esc or Ctrl-C then end the file
// where it is, keeping what was read. The user's own terminal cannot be
// opened as a file.
void set_reading_notice(void (*notice)(const char *name));

// A text stream that is not a regular file (a pipe, a FIFO, a device) can
// be shown while it is still coming. Whether `stream` may still grow: it
// is no regular file, and neither its end nor a stopped wait has come.
bool stream_may_grow(std::FILE *stream);
// Whether fgets with `limit` reads a piece of `stream` without waiting: a
// line, limit - 1 characters or the end has arrived. Waits up to
// `timeout_ms` for one, the keys left for getch. Always true for a regular
// file.
bool piece_arrived(std::FILE *stream, int limit, int timeout_ms);
// Waits, the screen shown, for a key or, while `stream` may grow, for more
// of it: true when a key is ready for getch. After a key, a read that
// waits more than a moment shows the reading notice again.
bool key_or_more(std::FILE *stream);

// Whether a handle (0 standard input, 1 output, 2 error) is a terminal, as
// the console's device tells.
int isatty(int handle);

// Keys come from the controlling terminal (/dev/tty) when standard input
// is not a terminal, and the screen goes there when standard output is not
// one, so that both stay data. False, with errno set, when there is no
// terminal.
bool use_controlling_terminal();

// Standard output. While the program holds the full screen this goes to the
// console at the cursor; otherwise straight to standard output, unbuffered.
int printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int puts(const char *text);

// The environment. COMSPEC always names a command interpreter: the user's
// SHELL, else /bin/sh, when the environment has none or an empty one.
const char *getenv(const char *name);
// "NAME=value" sets a variable ("NAME=" to the empty string), "NAME" removes
// it. Returns 0 on success.
int putenv(const char *setting);
// Runs a command through the interpreter, handing it the terminal. A command
// that names a shell starts it interactively with the DOS PROMPT as its
// prompt. A command that could not be started says why on the screen until
// a key is pressed. With no command, returns nonzero when an interpreter
// exists.
int system(const char *command);

// Ends the program: the frame is shown, the terminal restored.
[[noreturn]] void exit(int status);

}  // namespace dos
