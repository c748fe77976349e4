// The two options every program answers before it starts, and before it
// touches the terminal: --help and --version. They count only as the first
// argument, alone; any other argument keeps the program's own meaning (a
// file named --help opens as ./--help).
#pragma once

// When the first argument is "--help" or "--version", writes the usage (the
// program's own text, then the two options and where its manual page is)
// or the line "NAME (dosview) VERSION" to standard output and ends the
// program: status 0, or 1 when standard output could not take it.
// Otherwise returns.
namespace dos {
void answer_options(int numargs, char **args, const char *name, const char *usage);
}  // namespace dos
