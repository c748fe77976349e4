// Runs the console without a terminal, for in-process tests: a scripted
// console takes the terminal's place. Keys come from a script; the screen,
// the bell, standard output, commands and the printer are read back here.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/screen.h"

namespace platform_test {

// Thrown by getch when the script has no key left, and by dos::exit.
struct KeysExhausted {};
struct ExitCalled {
  int status;
};

// A blank light-grey-on-black screen, cursor at the top-left, no keys, no
// output, no bells; from now on nothing touches the terminal.
void reset();
void push_keys(std::initializer_list<int> codes);
void push_text(std::string_view text);  // each byte as one code
int keys_left();

const platform::Screen &screen();
// The bytes shown in columns left..right of a row.
std::string row_text(int row, int left = 1, int right = platform::screen_cols);
int attr_at(int col, int row);
int bells();
std::string output();  // what went to standard output
// Commands given to dos::system, each with the PROMPT it saw.
std::vector<std::pair<std::string, std::string>> commands();

}  // namespace platform_test
