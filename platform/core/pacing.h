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
struct requestout {
  long long sentat = 0;     // ms
  long long through = 0;    // bytes written up to the end of this request
  long long since = 0;      // bytes written up to the end of the request before it
  long long startedat = 0;  // when the first of the bytes after that one was written
  long long dueby = 0;      // when its answer is overdue
  int answers = 0;          // answers come for it so far
};

struct linkpace {
  std::deque<requestout> out;  // oldest first: answers come back in order
  long long written = 0;       // bytes written to the terminal
  long long answered = 0;      // bytes up to the last request answered
  long long answeredat = -1;   // when the last answer came, -1 before the first
  long long startedat = -1;    // first write since the last request, -1 none
  long long requestedthrough = 0;  // bytes up to the end of the newest request
  long long roundtrip = -1;    // least round trip seen, ms; -1 unknown
  double rates[8] = {};        // recent samples of bytes delivered a millisecond
  int nextrate = 0;
  long long requests = 0, answers = 0;
  int answersperrequest = 1;   // more where a chain of terminals each answers
  bool silent = false;         // the oldest request out is overdue
};

// Requests a frame may have out at once.
constexpr int mostrequestsout = 16;
// The slowest link the bounds allow for: 9600 bit/s, 10 bits a byte.
constexpr double slowestrate = 0.96;  // bytes a millisecond
// What a first answer may take beyond its bytes' crossing, before the
// terminal counts as one that never answers; and the slack of later ones.
constexpr long long firstanswerwait = 250;
constexpr long long answerslack = 250;
// The least a frame may take where the link carries less in a round trip.
constexpr long long leastpiece = 128;
// Round trips under this come back before the next key: frames cannot queue.
constexpr long long quickroundtrip = 10;
constexpr long long quickrecheck = 1000;

// `bytes` went to the terminal at `now`.
void pacewritten(linkpace &p, long long bytes, long long now);
// A status request, already counted in the bytes written, went out at `now`.
void pacerequested(linkpace &p, long long now);
// An answer came at `now`. An answer with no request out tells of a chain
// that answers more than once.
void paceanswered(linkpace &p, long long now);
// Marks the terminal silent once the oldest request out is overdue.
void pacecheck(linkpace &p, long long now);

// Whether the next frame should end with a request.
bool pacewantsrequest(const linkpace &p, long long now);
// Bytes the link delivers a millisecond, as the answers have shown it; 0
// while unknown.
double pacerate(const linkpace &p);
// Bytes written whose request has not been answered.
long long paceunanswered(const linkpace &p);
// The most a frame may take: what the link carries in a round trip (at
// least leastpiece), so that while one piece crosses, the answer to the
// one before comes back; 0 while unknown.
double pacepiece(const linkpace &p);
// Whether the next frame waits: two pieces are unanswered, the one the
// link carries and the one it takes next (or the rate is not known yet).
// Never before the first answer, nor while the terminal is silent.
bool paceholds(const linkpace &p);
// Bytes the next frame may take: a piece, or what is left of the two;
// -1 for any.
long long paceroom(const linkpace &p);
// Answers still owed, none while the terminal is silent.
int paceowed(const linkpace &p);
// When the oldest owed answer is overdue; -1 when none is owed.
long long paceoverdueat(const linkpace &p);
// When the newest owed answer is overdue; -1 when none is owed.
long long pacelastdueby(const linkpace &p);

}  // namespace platform
