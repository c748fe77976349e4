// Services layer: text files, file names, the command interpreter and the printer, over the terminal.
// File names at the border between the console, which speaks code page
// 437, and the file system, whose names are UTF-8 as the terminal's are.
#pragma once
#include <string>

namespace platform {

// Turns each argument from UTF-8 into the code page 437 text the program
// shows, in place. A character that code page 437 lacks, or a byte that is
// no UTF-8, shows as '?'; such an argument keeps its own name for the file
// system (see systemname).
void consolearguments(int count, char **args);

// The file system's name for a name the program holds in code page 437:
// an argument that could not be shown exactly is the original argument;
// any other name has its code page 437 characters written as UTF-8.
std::string systemname(const char *name);

}  // namespace platform
