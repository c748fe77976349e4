// Pacing frames by the terminal's answers: what the answers teach about a
// link, when a frame waits, and how long an answer may be owed, over model
// links whose rate and delay are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/pacing.h"

namespace {

using platform::LinkPace;

constexpr long long request = 4;  // bytes of ESC [ 5 n

// A link that carries `rate` bytes a millisecond after a delay of `delay`
// milliseconds each way, with a terminal at its end that answers every
// request when it arrives, `answers` times.
struct ModelLink {
  double rate;
  long long delay;
  int answers = 1;
  double free = 0;  // when the link has delivered everything written so far
  std::vector<long long> due;

  ModelLink(double bytes_per_millisecond, long long delay_each_way, int answers_each = 1)
      : rate(bytes_per_millisecond), delay(delay_each_way), answers(answers_each) {}

  void write(LinkPace &p, long long now, long long bytes, bool ask) {
    double start = std::max(static_cast<double>(now + delay), free);
    free = start + static_cast<double>(bytes + (ask ? request : 0)) / rate;
    platform::pace_written(p, bytes + (ask ? request : 0), now);
    if (!ask) return;
    platform::pace_requested(p, now);
    for (int i = 0; i < answers; ++i) due.push_back(static_cast<long long>(free) + delay);
  }
  // The first frame: a request ahead of it, and one after it.
  void first_frame(LinkPace &p, long long now, long long bytes) {
    write(p, now, 0, true);
    write(p, now, bytes, true);
  }
  void advance(LinkPace &p, long long until) {
    while (!due.empty() && due.front() <= until) {
      platform::pace_answered(p, due.front());
      due.erase(due.begin());
    }
    platform::pace_check(p, until);
  }
};

TEST(Pacing, LearnsRoundTripAndRateAndHoldsFramesTheLinkCannotTakeYet) {
  struct LinkCase {
    double rate;      // bytes a millisecond
    long long delay;  // each way
    long long frame;  // bytes of the frames sent after the first
    bool holds;       // whether one such frame makes the next wait
  } cases[] = {
      {0.96, 50, 1800, true},     // 9600 bit/s: a page takes 1.9 s
      {0.96, 50, 60, false},      // a small frame fits in one round trip
      {5.6, 50, 1800, true},      // 56,000 bit/s
      {1250, 50, 1800, false},    // 10 Mbit/s across a continent: 125 KB in a round trip
      {1250, 50, 100000, false},  // ... which even this fits in
  };
  for (const LinkCase &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rate << " B/ms, " << c.delay << " ms, frames of " << c.frame);
    LinkPace p;
    ModelLink link{c.rate, c.delay};
    link.first_frame(p, 0, 2500);
    link.advance(p, 10000);
    EXPECT_NEAR(p.round_trip, 2 * c.delay, 10);
    EXPECT_NEAR(platform::pace_rate(p), c.rate, c.rate * 0.15);
    EXPECT_FALSE(platform::pace_holds(p));
    // A frame takes what the link carries in a round trip, so that the
    // answer to one comes back while the next crosses.
    EXPECT_NEAR(platform::pace_room(p), std::max(c.rate * 2 * c.delay, 128.0),
                c.rate * 2 * c.delay * 0.2 + 1);
    link.write(p, 10000, c.frame, true);
    EXPECT_EQ(platform::pace_holds(p), c.holds);
    link.advance(p, 20000);
    EXPECT_FALSE(platform::pace_holds(p)) << "the answer ends the wait";
    EXPECT_EQ(platform::pace_owed(p), 0);
  }
}

TEST(Pacing, PiecesOfAFrameKeepASlowLinkBusy) {
  // 9600 bit/s, 50 ms each way: a page of 1800 bytes goes in pieces, each
  // sent as soon as it may; the link must never wait for one.
  LinkPace p;
  ModelLink link{0.96, 50};
  link.first_frame(p, 0, 2500);
  link.advance(p, 10000);
  long long left = 1800, now = 10000;
  double idle = 0;
  while (left > 0) {
    link.advance(p, now);
    if (platform::pace_holds(p)) {
      ++now;
      continue;
    }
    long long piece = std::min(platform::pace_room(p), left);
    ASSERT_GT(piece, 0);
    if (left < 1800 && link.free < now + link.delay) idle += now + link.delay - link.free;
    link.write(p, now, piece, true);
    left -= piece;
  }
  EXPECT_LT(idle, 60) << "ms the link stood idle between the pieces, the first excepted";
}

TEST(Pacing, HeldKeysOnAFastLinkWithALongRoundTripNeverMakeAFrameWait) {
  LinkPace p;
  ModelLink link{1250, 50};
  link.first_frame(p, 0, 2500);
  link.advance(p, 300);
  for (long long t = 300; t < 1300; t += 33) {
    link.advance(p, t);
    EXPECT_FALSE(platform::pace_holds(p))
        << "at " << t << " ms, " << platform::pace_unanswered(p) << " unanswered";
    EXPECT_TRUE(platform::pace_wants_request(p, t));
    link.write(p, t, 1800, true);
  }
}

TEST(Pacing, ATerminalThatNeverAnswersCostsNoWait) {
  LinkPace p;
  ModelLink link{1000, 0};
  link.first_frame(p, 0, 2500);
  link.due.clear();  // it never answers
  EXPECT_FALSE(platform::pace_holds(p)) << "no frame waits before the first answer";
  EXPECT_FALSE(platform::pace_wants_request(p, 1)) << "two requests are enough to learn from";
  EXPECT_EQ(platform::pace_owed(p), 2);
  EXPECT_LE(platform::pace_overdue_at(p), platform::first_answer_wait + 10)
      << "the first answer has only a round trip to come";
  EXPECT_EQ(platform::pace_leave_by(p), platform::unanswered_leave_wait)
      << "leaving, a terminal that never answered is waited for only a moment after the request";
  link.advance(p, platform::first_answer_wait + 10);
  EXPECT_TRUE(p.silent);
  EXPECT_EQ(platform::pace_owed(p), 0) << "nothing waits for a silent terminal, not even the exit";
  EXPECT_FALSE(platform::pace_wants_request(p, 5000));
  // A late answer after all: it answers, and pacing starts again.
  platform::pace_answered(p, 6000);
  platform::pace_answered(p, 6001);
  EXPECT_FALSE(p.silent);
  EXPECT_TRUE(platform::pace_wants_request(p, 6002));
}

TEST(Pacing, ATerminalThatHasAnsweredIsOwedTheWholeWaitAtTheHandover) {
  LinkPace p;
  ModelLink link{0.96, 50};  // 9600 bit/s: the first screen takes 2.6 s
  link.first_frame(p, 0, 2500);
  link.advance(p, 150);  // the answer to the request ahead of the frame
  ASSERT_EQ(platform::pace_owed(p), 1);
  EXPECT_EQ(platform::pace_leave_by(p), platform::pace_overdue_at(p));
  EXPECT_GT(platform::pace_leave_by(p), 2600) << "the answer after the first screen is waited for";
}

TEST(Pacing, AnAnswerIsOwedForAsLongAsTheBytesAheadOfItCanTakeAtTheSlowestRate) {
  LinkPace p;
  ModelLink link{1250, 50};
  link.first_frame(p, 0, 2500);
  link.advance(p, 500);
  // 20 KB ahead of a request on a link that has shown 10 Mbit/s: the bound
  // still allows 9600 bit/s, in case the link slowed down.
  link.write(p, 1000, 20000, true);
  EXPECT_GE(platform::pace_last_due_by(p),
            1000 + static_cast<long long>(20000 / platform::slowest_rate));
  // A slower link than that gets twice the time its rate needs.
  LinkPace slow;
  ModelLink serial{0.24, 10};  // 2400 bit/s
  serial.first_frame(slow, 0, 500);
  serial.advance(slow, 10000);
  serial.write(slow, 10000, 1000, true);
  EXPECT_GE(platform::pace_last_due_by(slow), 10000 + static_cast<long long>(2 * 1000 / 0.24));
}

TEST(Pacing, AChainThatAnswersTwiceIsOwedTwoAnswersForEachRequest) {
  LinkPace p;
  ModelLink link{1000, 5, 2};
  link.first_frame(p, 0, 2500);
  link.advance(p, 1000);
  EXPECT_EQ(p.answers_per_request, 2);
  link.write(p, 1000, 100, true);
  EXPECT_EQ(platform::pace_owed(p), 2);
  platform::pace_answered(p, 1020);
  EXPECT_EQ(platform::pace_owed(p), 1) << "the second answer is still to come";
  platform::pace_answered(p, 1021);
  EXPECT_EQ(platform::pace_owed(p), 0);

  // One answer to no request of ours, among many answered once each.
  LinkPace once;
  ModelLink single{1000, 5};
  single.first_frame(once, 0, 2500);
  for (long long t = 100; t < 1000; t += 100) single.write(once, t, 100, true);
  single.advance(once, 2000);
  platform::pace_answered(once, 2001);
  EXPECT_EQ(once.answers_per_request, 1) << "a stray answer is no chain";
}

TEST(Pacing, ATerminalThatAnswersAtOnceIsAskedOnlyNowAndThen) {
  LinkPace p;
  ModelLink link{100000, 0};
  link.first_frame(p, 0, 2500);
  link.advance(p, 1);
  EXPECT_LT(p.round_trip, platform::quick_round_trip);
  EXPECT_FALSE(platform::pace_wants_request(p, 2));
  link.write(p, 2, 100, false);
  EXPECT_FALSE(platform::pace_holds(p)) << "a frame without a request has nothing to wait for";
  EXPECT_TRUE(platform::pace_wants_request(p, 2 + platform::quick_recheck));
}

TEST(Pacing, ASerialLineThatAnswersAtOnceStillPacesPages) {
  LinkPace p;
  ModelLink link{5.6, 0};  // 56,000 bit/s, no delay: a request crosses in a millisecond
  link.first_frame(p, 0, 2500);
  link.advance(p, 1000);
  EXPECT_LT(p.round_trip, platform::quick_round_trip);
  EXPECT_FALSE(platform::pace_quick(p)) << "the first screen took 450 ms to cross";
  EXPECT_TRUE(platform::pace_wants_request(p, 1001));
  link.write(p, 1001, 1800, true);
  EXPECT_TRUE(platform::pace_holds(p)) << "a page queued on the line: the next frame waits";
  EXPECT_LE(platform::pace_room(p), 128);
}

}  // namespace
