// The services layer's command interpreter: a command, or an interactive
// shell with the DOS prompt, run with the terminal handed over.
#pragma once
#include <string>

namespace platform {

struct CommandRun {
  int status = 0;       // as waitpid gives it
  int exec_error = 0;   // the errno of a command that could not be started
  std::string program;  // what was started
};

// Runs `command` with the terminal lent to it and taken back afterwards.
// A command that names a shell starts it interactively with PROMPT as its
// prompt.
CommandRun run_command(const char *command);

}  // namespace platform
