// Core layer: the arithmetic of pacing frames by the terminal's answers.
#include "core/pacing.h"

#include <algorithm>

namespace platform {

namespace {

// The rate the bounds on answers assume: never faster than the slowest link
// allowed for, and half of what a slower link has shown.
double bounding_rate(const LinkPace &p) {
  double rate = pace_rate(p);
  return rate > 0 && rate / 2 < slowest_rate ? rate / 2 : slowest_rate;
}

// Bytes delivered a millisecond while the answer to `r` was on its way:
// its bytes crossed after those before them had (the answer before) and
// no sooner than a round trip after they were written; the earlier of the
// two is taken, so that answers that come in a burst (a link that stalled,
// a network that gathers small packets) do not pass for a fast link. None
// when this round trip is the least yet, which leaves no time to tell the
// bytes' crossing from the delay.
void note_rate(LinkPace &p, const RequestOut &r, long long now) {
  long long bytes = r.through - r.since;
  if (p.round_trip < 0 || now - r.sent_at <= p.round_trip || bytes <= 0) return;
  long long began = std::min(p.answered_at, r.started_at + p.round_trip);
  long long took = std::max(now - began, 1LL);
  p.rates[p.next_rate] = static_cast<double>(bytes) / static_cast<double>(took);
  p.next_rate = (p.next_rate + 1) % static_cast<int>(std::size(p.rates));
}

}  // namespace

void pace_written(LinkPace &p, long long bytes, long long now) {
  if (bytes <= 0) return;
  p.written += bytes;
  if (p.started_at < 0) p.started_at = now;
}

void pace_requested(LinkPace &p, long long now) {
  RequestOut r;
  r.sent_at = now;
  r.through = p.written;
  r.since = p.requested_through;
  r.started_at = p.started_at >= 0 ? p.started_at : now;
  // The answer follows every byte still unanswered across the link, then
  // comes back: a round trip, unknown before the first answer.
  double crossing = static_cast<double>(p.written - p.answered) / bounding_rate(p);
  long long delay =
      p.answered_at < 0 ? first_answer_wait : 2 * std::max(p.round_trip, 0LL) + answer_slack;
  r.due_by = now + delay + static_cast<long long>(crossing);
  p.out.push_back(r);
  p.requested_through = p.written;
  p.started_at = -1;
  ++p.requests;
}

void pace_answered(LinkPace &p, long long now) {
  ++p.answers;
  if (p.out.empty()) {
    // An answer to no request: a chain of terminals answers each request
    // as many times as the answers are a multiple of the requests. A stray
    // one alone (a shell's request, answered after it ended) changes
    // nothing.
    if (p.requests > 0) {
      long long each = p.answers / p.requests;
      p.answers_per_request =
          static_cast<int>(std::clamp<long long>(each, p.answers_per_request, 4));
    }
    return;
  }
  RequestOut &r = p.out.front();
  if (++r.answers == 1) {
    note_rate(p, r, now);
    long long trip = now - r.sent_at;
    if (p.round_trip < 0 || trip < p.round_trip) p.round_trip = trip;
    p.answered = r.through;
    p.answered_at = now;
    p.silent = false;
  }
  if (r.answers >= p.answers_per_request) p.out.pop_front();
}

void pace_check(LinkPace &p, long long now) {
  if (!p.out.empty() && now > p.out.front().due_by) p.silent = true;
}

bool pace_wants_request(const LinkPace &p, long long now) {
  if (p.silent) return false;
  // Before the first answer: the request ahead of the first frame, whose
  // answer tells the round trip alone, and the one after it.
  if (p.answered_at < 0) return p.out.size() < 2;
  if (p.out.size() >= static_cast<std::size_t>(most_requests_out)) return false;
  if (pace_quick(p)) return p.out.empty() && now - p.answered_at >= quick_recheck;
  return true;
}

bool pace_quick(const LinkPace &p) {
  if (p.round_trip < 0 || p.round_trip >= quick_round_trip) return false;
  double rate = pace_rate(p);
  return rate <= 0 || rate * static_cast<double>(quick_round_trip) >= quick_screen;
}

double pace_rate(const LinkPace &p) {
  return *std::max_element(std::begin(p.rates), std::end(p.rates));
}

long long pace_unanswered(const LinkPace &p) { return p.written - p.answered; }

double pace_piece(const LinkPace &p) {
  double rate = pace_rate(p);
  if (rate <= 0) return 0;
  return std::max(rate * static_cast<double>(std::max(p.round_trip, 1LL)),
                  static_cast<double>(least_piece));
}

namespace {

// Pacing applies: the terminal answers, over a link where frames can queue.
bool paced(const LinkPace &p) { return !p.silent && p.answered_at >= 0 && !pace_quick(p); }

bool awaited(const LinkPace &p) {
  return std::any_of(p.out.begin(), p.out.end(),
                     [](const RequestOut &r) { return r.answers == 0; });
}

}  // namespace

bool pace_holds(const LinkPace &p) {
  if (p.silent || p.answered_at < 0 || !awaited(p)) return false;
  double piece = pace_piece(p);
  return piece <= 0 || static_cast<double>(pace_unanswered(p)) >= 2 * piece;
}

long long pace_room(const LinkPace &p) {
  auto piece = static_cast<long long>(pace_piece(p));
  if (!paced(p) || piece <= 0) return -1;
  long long left = awaited(p) ? 2 * piece - pace_unanswered(p) : 2 * piece;
  return std::clamp(left, 0LL, piece);
}

int pace_owed(const LinkPace &p) {
  if (p.silent) return 0;
  int owed = 0;
  for (const RequestOut &r : p.out) owed += p.answers_per_request - r.answers;
  return owed;
}

long long pace_overdue_at(const LinkPace &p) {
  return pace_owed(p) > 0 ? p.out.front().due_by : -1;
}

long long pace_last_due_by(const LinkPace &p) {
  return pace_owed(p) > 0 ? p.out.back().due_by : -1;
}

long long pace_leave_by(const LinkPace &p) {
  long long due = pace_overdue_at(p);
  if (due < 0 || p.answered_at >= 0) return due;
  return std::min(due, p.out.back().sent_at + unanswered_leave_wait);
}

}  // namespace platform
