// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// Turns the bytes a terminal sends into DOS key codes. One table-driven
// function, pure, so that every row can be tested without a terminal.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "core/charset.h"

namespace platform {

// The terminal's answers to a status request (ESC [ 5 n): ready, or in
// trouble. The decoder takes them for no key.
constexpr std::string_view status_answers[] = {"\x1b[0n", "\x1b[3n"};

// The markers a terminal puts around pasted text once asked to (bracketed
// paste): what comes between them is text, never keys.
constexpr std::string_view paste_start = "\x1b[200~";
constexpr std::string_view paste_end = "\x1b[201~";

struct DecodedKey {
  std::size_t consumed = 0;    // bytes taken from the front of the input
  int codes[2] = {0, 0};       // DOS codes: one ordinary code, or 0 and a scan code
  int count = 0;               // codes produced; 0 when a sequence was dropped whole
  bool need_more = false;      // the bytes may begin a longer sequence: read more first
  bool status_answer = false;  // the terminal's answer to a status request: no key
  bool paste_begins = false;   // the start marker of a paste: text follows, up to its end marker
};

// Decodes the key at the front of `input` (which must not be empty).
// `expired` says that no more bytes arrived within the wait (or input
// ended): a lone Esc is then 27, and a cut-off sequence is dropped whole.
// The terminal's answer to a status request (ESC [ 0 n, or ESC [ 3 n) is
// taken wherever it falls among the keys and gives no code. Characters
// come in the terminal's set `set`.
DecodedKey decode_key(std::string_view input, bool expired, Charset set = Charset::utf8);

// A part of a paste, decoded from the bytes after its start marker: the
// code page 437 codes of its characters up to its first line end are
// appended to `typed` (controls, glyphs that share a code with one, and
// characters code page 437 lacks are left out); `line_ended` is set at that line end, after which
// nothing more is appended. Bytes that may begin the end marker or a UTF-8 character are left for
// the next call, once more has arrived. Characters come in the terminal's set `set`.
struct PastePart {
  std::size_t consumed = 0;  // bytes taken, the end marker included
  bool ended = false;        // the end marker was among them: keys follow
};
PastePart decode_paste(std::string_view input, bool &line_ended, std::string &typed,
                       Charset set = Charset::utf8);

// How long to wait for the rest of `pending` after decode_key asked for more:
// short after a lone Esc, longer once a sequence has clearly begun.
int key_wait_milliseconds(std::string_view pending);

}  // namespace platform
