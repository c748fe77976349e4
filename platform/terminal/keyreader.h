// The terminal layer's key reader: bytes from the keyboard's descriptor,
// decoded into DOS key codes, with the screen drawn while it waits.
#pragma once
#include <string>

#include "terminal/session.h"

namespace platform {

enum class WaitResult { bytes, timeout, resized, interrupted, ended };

// Waits up to `timeout_ms` (-1 for ever) for bytes from the keyboard and
// appends them to `into`, the session's key bytes, after those a signal's
// handler took meanwhile; a resize notice ends the wait too.
WaitResult wait_for_bytes(std::string &into, int timeout_ms);
// Decodes what has arrived; true when at least one code is ready.
bool decode_pending(Session &s, bool expired);
// The terminal shows something else now: the next frame draws it all.
void note_resize(Session &s);

// Whether a decoded key is waiting, and the next one.
bool key_ready();
int next_key();
// What wait_for_key gives for F5 pressed while the terminal is too small for
// the screen: the user leaves the program.
constexpr int leave_requested = -2;
// Waits for the next key, drawing the frame whenever no more keys are
// arriving; -1 when the keyboard's input has ended. While the terminal is
// too small, keys are dropped unseen, and F5 gives leave_requested.
int wait_for_key();
// The same wait, ended also by `fd` turning readable: false then. True when
// a key is ready, or the keyboard has ended, for the next key read to take.
bool wait_for_key_or_input(int fd);

}  // namespace platform
