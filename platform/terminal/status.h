// The terminal layer's pacing of frames by the terminal's status report:
// a frame ends with a request, and the next frame waits for its answer, so
// that over a slow link keys typed meanwhile make one frame instead of
// queueing many. Everything about the request and its answer is here.
#pragma once

namespace platform {

// The request a frame ends with.
constexpr char statusrequest[] = "\x1b[5n";

// Whether the next frame should end with a request: none is out, the
// terminal can answer, and answers are slow enough to need pacing (or it is
// time to check again whether they still come at once).
bool wantstatus();
// A status request went out or its answer came: pacing's bookkeeping.
void statusrequested();
void statusanswered();
// Milliseconds left to wait for the answer to the status request out; -1
// when none is awaited. Marks the request overdue once the time is up.
int statuswaitleft();
// Reads the answer to a status request still awaited, keeping any keys
// that come with it, so that it never reaches whoever has the terminal
// next. Called before the terminal is handed over: at the end, to a child.
// On a stop, the signal handler reads it: the bytes read meanwhile wait
// in a stash for takestashedkeys, which the key reader calls before
// decoding.
void settlestatus();
void takestashedkeys();

}  // namespace platform
