// The terminal layer's pacing of frames by the terminal's status report:
// frames end with a request, and from the answers the link's round trip and
// rate are learnt. Over a slow link a frame takes at most what the link
// carries in a round trip and waits while two such are unanswered, so that
// keys typed meanwhile change what the next frame shows instead of queueing
// pages on the link. Every answer owed is read before the terminal is
// handed over. Everything about the request and its answer is here; the
// arithmetic is the core's (pacing.h).
#pragma once
#include <string_view>

namespace platform {

// The request a frame ends with; the first frame begins with one too.
constexpr char status_request[] = "\x1b[5n";

// Whether the next frame should end with a request, and whether it is the
// first to have one.
bool want_status();
bool first_status();
// Bytes that went to the terminal, the requests among them.
void note_sent(std::string_view bytes);
// An answer came.
void status_answered();
// Whether the next frame waits for answers; and milliseconds left until it
// goes at the latest, -1 when it does not wait.
bool frame_waits();
int frame_wait_left();
// Bytes the next frame may take, so as not to queue on the link; -1 for any.
// The rest of the virtual screen follows in later frames.
long long frame_room();
// Reads every answer still owed, keeping any keys that come with them, so
// that none reaches whoever has the terminal next. Called before the
// terminal is handed over: at the end, to a child. On a stop or an ending
// signal the handler reads them: the bytes read meanwhile wait in a stash
// for take_stashed_keys, which the key reader calls before decoding.
void settle_status();
void take_stashed_keys();

}  // namespace platform
