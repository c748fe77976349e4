// How the keyboard ends. By default the end of its input (a file or pipe on
// standard input running out, a terminal hung up) ends the program with
// status 0 at the next getch.
#pragma once

namespace dos {

// The end of input reads as one key with this code first; input that ends
// again after it still ends the program.
void end_of_input_as_key(int code);

}  // namespace dos
