// Core layer: the arithmetic of pacing frames by the terminal's answers.
#include "pacing.h"

#include <algorithm>

namespace platform {

namespace {

// The rate the bounds on answers assume: never faster than the slowest link
// allowed for, and half of what a slower link has shown.
double boundingrate(const linkpace &p) {
  double rate = pacerate(p);
  return rate > 0 && rate / 2 < slowestrate ? rate / 2 : slowestrate;
}

// Bytes delivered a millisecond while the answer to `r` was on its way:
// its bytes crossed after those before them had (the answer before) and
// no sooner than a round trip after they were written; the earlier of the
// two is taken, so that answers that come in a burst (a link that stalled,
// a network that gathers small packets) do not pass for a fast link. None
// when this round trip is the least yet, which leaves no time to tell the
// bytes' crossing from the delay.
void noterate(linkpace &p, const requestout &r, long long now) {
  long long bytes = r.through - r.since;
  if (p.roundtrip < 0 || now - r.sentat <= p.roundtrip || bytes <= 0) return;
  long long began = std::min(p.answeredat, r.startedat + p.roundtrip);
  long long took = std::max(now - began, 1LL);
  p.rates[p.nextrate] = static_cast<double>(bytes) / static_cast<double>(took);
  p.nextrate = (p.nextrate + 1) % static_cast<int>(std::size(p.rates));
}

}  // namespace

void pacewritten(linkpace &p, long long bytes, long long now) {
  if (bytes <= 0) return;
  p.written += bytes;
  if (p.startedat < 0) p.startedat = now;
}

void pacerequested(linkpace &p, long long now) {
  requestout r;
  r.sentat = now;
  r.through = p.written;
  r.since = p.requestedthrough;
  r.startedat = p.startedat >= 0 ? p.startedat : now;
  // The answer follows every byte still unanswered across the link, then
  // comes back: a round trip, unknown before the first answer.
  double crossing = static_cast<double>(p.written - p.answered) / boundingrate(p);
  long long delay = p.answeredat < 0 ? firstanswerwait : 2 * std::max(p.roundtrip, 0LL) + answerslack;
  r.dueby = now + delay + static_cast<long long>(crossing);
  p.out.push_back(r);
  p.requestedthrough = p.written;
  p.startedat = -1;
  ++p.requests;
}

void paceanswered(linkpace &p, long long now) {
  ++p.answers;
  if (p.out.empty()) {
    // An answer to no request: a chain of terminals answers each request
    // as many times as the answers are a multiple of the requests. A stray
    // one alone (a shell's request, answered after it ended) changes
    // nothing.
    if (p.requests > 0) {
      long long each = p.answers / p.requests;
      p.answersperrequest = static_cast<int>(std::clamp<long long>(each, p.answersperrequest, 4));
    }
    return;
  }
  requestout &r = p.out.front();
  if (++r.answers == 1) {
    noterate(p, r, now);
    long long trip = now - r.sentat;
    if (p.roundtrip < 0 || trip < p.roundtrip) p.roundtrip = trip;
    p.answered = r.through;
    p.answeredat = now;
    p.silent = false;
  }
  if (r.answers >= p.answersperrequest) p.out.pop_front();
}

void pacecheck(linkpace &p, long long now) {
  if (!p.out.empty() && now > p.out.front().dueby) p.silent = true;
}

bool pacewantsrequest(const linkpace &p, long long now) {
  if (p.silent) return false;
  // Before the first answer: the request ahead of the first frame, whose
  // answer tells the round trip alone, and the one after it.
  if (p.answeredat < 0) return p.out.size() < 2;
  if (p.out.size() >= static_cast<std::size_t>(mostrequestsout)) return false;
  if (p.roundtrip < quickroundtrip) return p.out.empty() && now - p.answeredat >= quickrecheck;
  return true;
}

double pacerate(const linkpace &p) { return *std::max_element(std::begin(p.rates), std::end(p.rates)); }

long long paceunanswered(const linkpace &p) { return p.written - p.answered; }

double pacepiece(const linkpace &p) {
  double rate = pacerate(p);
  if (rate <= 0) return 0;
  return std::max(rate * static_cast<double>(std::max(p.roundtrip, 1LL)), static_cast<double>(leastpiece));
}

namespace {

// Pacing applies: the terminal answers, over a link where frames can queue.
bool paced(const linkpace &p) { return !p.silent && p.answeredat >= 0 && p.roundtrip >= quickroundtrip; }

bool awaited(const linkpace &p) {
  return std::any_of(p.out.begin(), p.out.end(), [](const requestout &r) { return r.answers == 0; });
}

}  // namespace

bool paceholds(const linkpace &p) {
  if (p.silent || p.answeredat < 0 || !awaited(p)) return false;
  double piece = pacepiece(p);
  return piece <= 0 || static_cast<double>(paceunanswered(p)) >= 2 * piece;
}

long long paceroom(const linkpace &p) {
  auto piece = static_cast<long long>(pacepiece(p));
  if (!paced(p) || piece <= 0) return -1;
  long long left = awaited(p) ? 2 * piece - paceunanswered(p) : 2 * piece;
  return std::clamp(left, 0LL, piece);
}

int paceowed(const linkpace &p) {
  if (p.silent) return 0;
  int owed = 0;
  for (const requestout &r : p.out) owed += p.answersperrequest - r.answers;
  return owed;
}

long long paceoverdueat(const linkpace &p) { return paceowed(p) > 0 ? p.out.front().dueby : -1; }

long long pacelastdueby(const linkpace &p) { return paceowed(p) > 0 ? p.out.back().dueby : -1; }

}  // namespace platform
