// Services layer: text files, file names, the command interpreter and the printer, over the
// terminal. File names at the border between the console, which speaks code page 437, and the file
// system, whose names are in the terminal's character set (the locale's).
#pragma once
#include <string>

#include "terminal/localecharset.h"

namespace platform {

// Turns each argument from the terminal's character set into the code page
// 437 text the program shows, in place. A character that code page 437
// lacks, or a byte that is no character of the set, shows as '?'; such an
// argument keeps its own name for the file system (see system_name). In
// ASCII, bytes above 0x7F are read as UTF-8.
void console_arguments(int count, char **args, Charset set = terminal_charset());

// The file system's name for a name the program holds in code page 437:
// an argument that could not be shown exactly is the original argument;
// any other name has its code page 437 characters written in the set
// (as UTF-8 where the set lacks them: in UTF-8 and ASCII, all of them).
std::string system_name(const char *name, Charset set = terminal_charset());

}  // namespace platform
