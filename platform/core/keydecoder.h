// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// Turns the bytes a terminal sends into DOS key codes. One table-driven
// function, pure, so that every row can be tested without a terminal.
#pragma once
#include <cstddef>
#include <string_view>

#include "charset.h"

namespace platform {

// The terminal's answers to a status request (ESC [ 5 n): ready, or in
// trouble. The decoder takes them for no key.
constexpr std::string_view statusanswers[] = {"\x1b[0n", "\x1b[3n"};

struct decodedkey {
  std::size_t consumed = 0;  // bytes taken from the front of the input
  int codes[2] = {0, 0};     // DOS codes: one ordinary code, or 0 and a scan code
  int count = 0;             // codes produced; 0 when a sequence was dropped whole
  bool needmore = false;     // the bytes may begin a longer sequence: read more first
  bool statusanswer = false; // the terminal's answer to a status request: no key
};

// Decodes the key at the front of `input` (which must not be empty).
// `expired` says that no more bytes arrived within the wait (or input
// ended): a lone Esc is then 27, and a cut-off sequence is dropped whole.
// The terminal's answer to a status request (ESC [ 0 n, or ESC [ 3 n) is
// taken wherever it falls among the keys and gives no code. Characters
// come in the terminal's set `set`.
decodedkey decodekey(std::string_view input, bool expired, charset set = charset::utf8);

// How long to wait for the rest of `pending` after decodekey asked for more:
// short after a lone Esc, longer once a sequence has clearly begun.
int keywaitmilliseconds(std::string_view pending);

}  // namespace platform
