// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// The DOS PROMPT, with its $ codes, as the prompt of a Unix shell.
#pragma once
#include <string>
#include <string_view>

// The prompt languages the shells speak.
enum class ShellKind { bash, zsh, posix, fish };

// Which language the shell at `path` speaks, by its name: bash, zsh and
// fish have their own, every other shell gets the POSIX one.
ShellKind shell_kind_of(std::string_view path);

// The PS1 value that shows what the DOS interpreter would show for
// `dos_prompt`. Its codes ($_ $P $G $L $B $Q $$ $T $D $N $V $H $E $A $C $F
// $S, any case) become the shell's own escapes; all other text is shown as
// it stands: nothing in it can make the shell run a command or expand a
// variable. fish has no PS1: its form is the format for fish's printf, with
// a %s for each of the values that prompt_fields names.
std::string translate_prompt(std::string_view dos_prompt, ShellKind kind);

// The values that fish's form of `dos_prompt` leaves to the shell, one
// letter each, in the order of its %s: 'p' the directory, 't' the time,
// 'd' the date.
std::string prompt_fields(std::string_view dos_prompt);
