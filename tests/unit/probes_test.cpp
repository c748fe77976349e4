// The two probes: the printer status lines and the extended-key reports,
// both on standard output.
#include <gtest/gtest.h>

#include <string>

#include "lptstat/lptstat.h"
#include "scanpeek/extend.h"
#include "scanpeek/scanpeek.h"
#include "tests/support/printertest.h"
#include "tests/support/testing.h"

using platform_test::output;

namespace {

// Each test compares the whole of the output and the exact number of keys left, so it has to start
// from a reset platform.
class Probe : public ::testing::Test {
 protected:
  void SetUp() override { platform_test::reset(); }
  // Runs even after a failed test body, so a printer captured by one test is not carried into the
  // next.
  void TearDown() override { printer_release(); }
};

const char lpt_prompt[] = "Turn on your printer. Press any key to continue...\n";

struct StatusCase {
  int status;
  const char *lines;
};

// GoogleTest finds this by argument-dependent lookup and prints the status instead of the struct's
// raw bytes.
void PrintTo(const StatusCase &c, std::ostream *os) { *os << "status " << c.status; }

// Probe already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class StatusLines : public Probe, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLines, NameEachSetBitInOrder) {
  reportstatus(GetParam().status);
  EXPECT_EQ(output(), GetParam().lines);
}

// Lines run from the low bit up: 0x90 is 0x10 + 0x80, so "Selected." precedes "Not busy.". 0xFF
// gives six lines, not eight, because 0x02 and 0x04 print nothing. Test names use the decimal
// value, so 0x90 becomes Status144.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusLines,
    ::testing::Values(StatusCase{0x90, "Selected.\nNot busy.\n"}, StatusCase{0x00, ""},
                      StatusCase{0xFF,
                                 "Device time out.\nI/O error.\nSelected.\nOut of paper.\n"
                                 "Acknowledge.\nNot busy.\n"},
                      StatusCase{0x01, "Device time out.\n"}, StatusCase{0x02, ""},
                      StatusCase{0x04, ""}, StatusCase{0x08, "I/O error.\n"},
                      StatusCase{0x10, "Selected.\n"}, StatusCase{0x20, "Out of paper.\n"},
                      StatusCase{0x40, "Acknowledge.\n"}, StatusCase{0x80, "Not busy.\n"}),
    [](const auto &info) { return "Status" + std::to_string(info.param.status); });

// With no key queued the read throws, so the output stops at the prompt and no line for 0x90
// appears.
TEST_F(Probe, LptstatPromptsBeforeItReadsTheKey) {
  printer_capture(0x90);
  EXPECT_THROW(lptstatmain(), platform_test::KeysExhausted);
  EXPECT_EQ(output(), lpt_prompt);
}

// 0x28 is 0x08 + 0x20, hence two lines. The single read takes the 0 and leaves 72.
TEST_F(Probe, LptstatReadsOneCodeThenReportsTheStatus) {
  printer_capture(0x28);
  platform_test::push_keys({0, 72});
  EXPECT_EQ(lptstatmain(), 0);
  EXPECT_EQ(output(), std::string(lpt_prompt) + "I/O error.\nOut of paper.\n");
  EXPECT_EQ(platform_test::keys_left(), 1) << "an extended key's scan code stays unread";
  EXPECT_EQ(printer_captured(), "") << "the probe only reads the status";
}

// The character '0' is code 48, not the zero that introduces an extended key.
TEST_F(Probe, ExtkeySkipsOrdinaryKeysSilently) {
  platform_test::push_text("az09 \r");
  platform_test::push_keys({0, 72, 'q'});
  EXPECT_EQ(extkey(), 72);
  EXPECT_EQ(platform_test::keys_left(), 1);
  EXPECT_EQ(output(), "");
  EXPECT_EQ(platform_test::row_text(1), std::string(80, ' '));
}

// Codes are consumed in pairs, so the second zero is a result and not the start of another key.
TEST_F(Probe, ExtkeyReportsASecondCodeOfZeroAsZero) {
  platform_test::push_keys({0, 0, 0, 81});
  EXPECT_EQ(extkey(), 0);
  EXPECT_EQ(extkey(), 81);
}

const char scan_prompt[] = "Press any extended key; press F1 to exit.\n";

// Only 59 ends the loop: its neighbour 60 and a code of 0 are both reported.
TEST_F(Probe, ScanpeekReportsEachExtendedKeyUntilF1) {
  platform_test::push_keys({0, 72, 'x', 'y', 0, 81, 0, 60, 0, 0, 0, 59, 0, 72});
  EXPECT_EQ(scanpeekmain(), 0);
  EXPECT_EQ(output(), std::string(scan_prompt) +
                          "\nThat key's code has a value of 72."
                          "\nThat key's code has a value of 81."
                          "\nThat key's code has a value of 60."
                          "\nThat key's code has a value of 0.");
  EXPECT_EQ(platform_test::keys_left(), 2) << "nothing is read after F1";
}

TEST_F(Probe, ScanpeekWithF1FirstPrintsOnlyThePrompt) {
  platform_test::push_text("abc");
  platform_test::push_keys({0, 59});
  EXPECT_EQ(scanpeekmain(), 0);
  EXPECT_EQ(output(), scan_prompt);
}

TEST_F(Probe, ScanpeekWaitsForKeysAfterItsPrompt) {
  EXPECT_THROW(scanpeekmain(), platform_test::KeysExhausted);
  EXPECT_EQ(output(), scan_prompt);
}

}  // namespace
