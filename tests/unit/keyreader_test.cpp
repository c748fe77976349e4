// Typed-ahead keys: every key in order, and one frame however many were
// typed ahead, even when they arrive over several reads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/keyboardrun.h"

using namespace platform_test;

namespace {

// Runs getch over a pipe holding `first` and, after a pause once it was all
// read, `then`; then, once the program has drawn and gone quiet, one more key.
// `arriving` comes after each of the first `arrivals` keys (start_child).
KeysHandled run_keys(const std::string &first, const std::string &then, int keys,
                     const std::string &arriving = "", int arrivals = 0) {
  KeyboardRun run = start_child(keys, first, winsize{25, 80, 0, 0}, arriving, arrivals);
  if (run.child < 0) {
    ADD_FAILURE() << "no terminal, pipe or child";
    return {};
  }
  if (!then.empty()) {
    wait_until_read(run.keyboard, run.master);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time to draw, were it to
    write_all(run.keyboard, then);
  }
  wait_until_read(run.keyboard, run.master);
  while (drain(run.master, 100)) {
  }
  write_all(run.keyboard, "q");
  return finish(run);
}

std::vector<int> repeated_codes(const std::vector<int> &codes, int times) {
  std::vector<int> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

std::string repeated_bytes(const std::string &bytes, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += bytes;
  return out;
}

TEST(TypedAhead, KeysOverSeveralReadsGiveOneFrame) {
  // 4500 bytes: the first read ends inside a sequence.
  KeysHandled run = run_keys(repeated_bytes("\x1b[B", 1500), "", 3000);
  std::vector<int> expected = repeated_codes({0, 80}, 1500);
  expected.push_back('q');
  EXPECT_EQ(run.codes, expected);
  EXPECT_EQ(run.frames, 1);
}

TEST(TypedAhead, AKeyStillArrivingHoldsTheFrameBack) {
  KeysHandled run = run_keys(repeated_bytes("\x1b[6~", 50) + "\x1b[6",
                             std::string("~").append(repeated_bytes("\x1b[5~", 50)), 202);
  std::vector<int> expected = repeated_codes({0, 81}, 51);
  std::vector<int> back = repeated_codes({0, 73}, 50);
  expected.insert(expected.end(), back.begin(), back.end());
  expected.push_back('q');
  EXPECT_EQ(run.codes, expected);
  EXPECT_EQ(run.frames, 1);
}

TEST(TypedAhead, KeysWrittenOneAfterAnotherGiveOneFrame) {
  // 100 PgDn in 100 writes, each a few microseconds after the read that took
  // the one before: keys there when a frame is due come first, whatever the
  // time since the last read.
  KeysHandled run = run_keys("\x1b[6~", "", 200, "\x1b[6~", 99);
  std::vector<int> expected = repeated_codes({0, 81}, 100);
  expected.push_back('q');
  EXPECT_EQ(run.codes, expected);
  EXPECT_EQ(run.frames, 1) << "a key that came just after a read was drawn alone";
}

}  // namespace
