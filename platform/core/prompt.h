// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// The DOS PROMPT, with its $ codes, as the prompt of a Unix shell.
#pragma once
#include <string>
#include <string_view>

// The prompt languages the shells speak.
enum class ShellKind { bash, zsh, posix };

// Which language the shell at `path` speaks, by its name: bash and zsh
// have their own, every other shell gets the POSIX one.
ShellKind shell_kind_of(std::string_view path);

// The PS1 value that shows what the DOS interpreter would show for
// `dos_prompt`. Its codes ($_ $P $G $L $B $Q $$ $T $D $N $V $H $E $A $C $F
// $S, any case) become the shell's own escapes; all other text is shown as
// it stands: nothing in it can make the shell run a command or expand a
// variable.
std::string translate_prompt(std::string_view dos_prompt, ShellKind kind);
