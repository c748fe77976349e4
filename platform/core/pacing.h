// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// The arithmetic of pacing frames by the terminal's answers to status
// requests: from when each request went out, how many bytes went before it
// and when its answer came back, the link's round trip and the bytes it
// delivers a millisecond; from those, whether a frame must wait, and how
// long an answer still owed may take before the terminal counts as silent.
#pragma once
#include <deque>

namespace platform {

// A status request on its way, or its answer on the way back.
struct RequestOut {
  long long sent_at = 0;     // ms
  long long through = 0;     // bytes written up to the end of this request
  long long since = 0;       // bytes written up to the end of the request before it
  long long started_at = 0;  // when the first of the bytes after that one was written
  long long due_by = 0;      // when its answer is overdue
  int answers = 0;           // answers come for it so far
};

struct LinkPace {
  std::deque<RequestOut> out;       // oldest first: answers come back in order
  long long written = 0;            // bytes written to the terminal
  long long answered = 0;           // bytes up to the last request answered
  long long answered_at = -1;       // when the last answer came, -1 before the first
  long long started_at = -1;        // first write since the last request, -1 none
  long long requested_through = 0;  // bytes up to the end of the newest request
  long long round_trip = -1;        // least round trip seen, ms; -1 unknown
  double rates[8] = {};             // recent samples of bytes delivered a millisecond
  int next_rate = 0;
  long long requests = 0, answers = 0;
  int answers_per_request = 1;  // more where a chain of terminals each answers
  bool silent = false;          // the oldest request out is overdue
};

// Requests a frame may have out at once.
constexpr int most_requests_out = 16;
// The slowest link the bounds allow for: 9600 bit/s, 10 bits a byte.
constexpr double slowest_rate = 0.96;  // bytes a millisecond
// What a first answer may take beyond its bytes' crossing, before the
// terminal counts as one that never answers; and the slack of later ones.
constexpr long long first_answer_wait = 250;
constexpr long long answer_slack = 250;
// The least a frame may take where the link carries less in a round trip.
constexpr long long least_piece = 128;
// Before the terminal has ever answered, the answers owed are waited for at
// the end until this long after the newest request went out: a terminal at
// hand that answers at all has answered by then, and one that never
// answers costs no more.
constexpr long long unanswered_leave_wait = 3;
// Round trips under this come back before the next key, and where the link
// also carries a whole screen (its colours too) within one, frames cannot
// queue: a serial line answers a lone request at once, yet takes a third of
// a second for a page.
constexpr long long quick_round_trip = 10;
constexpr long long quick_screen = 4000;  // bytes
constexpr long long quick_recheck = 1000;

// `bytes` went to the terminal at `now`.
void pace_written(LinkPace &p, long long bytes, long long now);
// A status request, already counted in the bytes written, went out at `now`.
void pace_requested(LinkPace &p, long long now);
// An answer came at `now`. An answer with no request out tells of a chain
// that answers more than once.
void pace_answered(LinkPace &p, long long now);
// Marks the terminal silent once the oldest request out is overdue.
void pace_check(LinkPace &p, long long now);

// Whether the next frame should end with a request.
bool pace_wants_request(const LinkPace &p, long long now);
// Whether frames reach the terminal before they could queue: a quick round
// trip, over a link not shown to be slower than quick_screen a round trip.
bool pace_quick(const LinkPace &p);
// Bytes the link delivers a millisecond, as the answers have shown it; 0
// while unknown.
double pace_rate(const LinkPace &p);
// Bytes written whose request has not been answered.
long long pace_unanswered(const LinkPace &p);
// The most a frame may take: what the link carries in a round trip (at
// least least_piece), so that while one piece crosses, the answer to the
// one before comes back; 0 while unknown.
double pace_piece(const LinkPace &p);
// Whether the next frame waits: two pieces are unanswered, the one the
// link carries and the one it takes next (or the rate is not known yet).
// Never before the first answer, nor while the terminal is silent.
bool pace_holds(const LinkPace &p);
// Bytes the next frame may take: a piece, or what is left of the two;
// -1 for any.
long long pace_room(const LinkPace &p);
// Answers still owed, none while the terminal is silent.
int pace_owed(const LinkPace &p);
// When the oldest owed answer is overdue; -1 when none is owed.
long long pace_overdue_at(const LinkPace &p);
// When the newest owed answer is overdue; -1 when none is owed.
long long pace_last_due_by(const LinkPace &p);
// When the wait for the answers owed before the terminal is handed over
// ends: the oldest is overdue, or, while no answer ever came,
// unanswered_leave_wait after the newest request if that is sooner; -1
// when none is owed.
long long pace_leave_by(const LinkPace &p);

}  // namespace platform
