// The two probes: the printer status lines and the extended-key reports,
// both on standard output.
#include <gtest/gtest.h>

#include <string>

#include "include/extend.h"
#include "lptstat/lptstat.h"
#include "tests/support/printertest.h"
#include "tests/support/testing.h"
#include "scanpeek/scanpeek.h"

using platformtest::output;

namespace {

// The fixture is built anew for each test, so output() and the key queue start from
// platformtest::reset(). TearDown also runs after a failed assertion, so a printer capture does
// not reach the next test.
class Probe : public ::testing::Test {
 protected:
  void SetUp() override { platformtest::reset(); }
  void TearDown() override { printerrelease(); }
};

const char lptprompt[] = "Turn on your printer. Press any key to continue...\n";

struct statuscase {
  int status;
  const char *lines;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of statuscase.
void PrintTo(const statuscase &c, std::ostream *os) { *os << "status " << c.status; }

class StatusLines : public Probe, public ::testing::WithParamInterface<statuscase> {};

TEST_P(StatusLines, NameEachSetBitInOrder) {
  reportstatus(GetParam().status);
  EXPECT_EQ(output(), GetParam().lines);
}

// Lines come lowest bit first: 0x90 is 0x10 + 0x80, so "Selected." precedes "Not busy.". Bits 0x02
// and 0x04 print nothing, so 0xFF gives six lines. Test names use the decimal value (0x90 becomes
// Status144) and must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusLines,
    ::testing::Values(statuscase{0x90, "Selected.\nNot busy.\n"}, statuscase{0x00, ""},
                      statuscase{0xFF,
                                 "Device time out.\nI/O error.\nSelected.\nOut of paper.\n"
                                 "Acknowledge.\nNot busy.\n"},
                      statuscase{0x01, "Device time out.\n"}, statuscase{0x02, ""}, statuscase{0x04, ""},
                      statuscase{0x08, "I/O error.\n"}, statuscase{0x10, "Selected.\n"},
                      statuscase{0x20, "Out of paper.\n"}, statuscase{0x40, "Acknowledge.\n"},
                      statuscase{0x80, "Not busy.\n"}),
    [](const auto &info) { return "Status" + std::to_string(info.param.status); });

TEST_F(Probe, LptstatPromptsBeforeItReadsTheKey) {
  printercapture(0x90);
  // With no key queued the read throws, so the output holds just what was printed before it.
  EXPECT_THROW(lptstatmain(), platformtest::keysexhausted);
  EXPECT_EQ(output(), lptprompt);
}

TEST_F(Probe, LptstatReadsOneCodeThenReportsTheStatus) {
  // 0x28 is 0x08 + 0x20, hence the two lines expected below.
  printercapture(0x28);
  platformtest::pushkeys({0, 72});
  EXPECT_EQ(lptstatmain(), 0);
  EXPECT_EQ(output(), std::string(lptprompt) + "I/O error.\nOut of paper.\n");
  EXPECT_EQ(platformtest::keysleft(), 1) << "an extended key's scan code stays unread";
  EXPECT_EQ(printercaptured(), "") << "the probe only reads the status";
}

TEST_F(Probe, ExtkeySkipsOrdinaryKeysSilently) {
  platformtest::pushtext("az09 \r");
  // The trailing 'q' shows that extkey stops right after the 72.
  platformtest::pushkeys({0, 72, 'q'});
  EXPECT_EQ(extkey(), 72);
  EXPECT_EQ(platformtest::keysleft(), 1);
  EXPECT_EQ(output(), "");
  EXPECT_EQ(platformtest::rowtext(1), std::string(80, ' '));
}

TEST_F(Probe, ExtkeyReportsASecondCodeOfZeroAsZero) {
  // Two pairs: if the first call left its second zero unread, the next would pair it with the
  // third and return 0, not 81.
  platformtest::pushkeys({0, 0, 0, 81});
  EXPECT_EQ(extkey(), 0);
  EXPECT_EQ(extkey(), 81);
}

const char scanprompt[] = "Press any extended key; press F1 to exit.\n";

TEST_F(Probe, ScanpeekReportsEachExtendedKeyUntilF1) {
  // 'x' and 'y' add no line, 60 and 0 do not end the loop, and 59 ends it unreported, leaving the
  // last pair queued.
  platformtest::pushkeys({0, 72, 'x', 'y', 0, 81, 0, 60, 0, 0, 0, 59, 0, 72});
  EXPECT_EQ(scanpeekmain(), 0);
  EXPECT_EQ(output(), std::string(scanprompt) +
                          "\nThat key's code has a value of 72."
                          "\nThat key's code has a value of 81."
                          "\nThat key's code has a value of 60."
                          "\nThat key's code has a value of 0.");
  EXPECT_EQ(platformtest::keysleft(), 2) << "nothing is read after F1";
}

TEST_F(Probe, ScanpeekWithF1FirstPrintsOnlyThePrompt) {
  platformtest::pushtext("abc");
  platformtest::pushkeys({0, 59});
  EXPECT_EQ(scanpeekmain(), 0);
  EXPECT_EQ(output(), scanprompt);
}

TEST_F(Probe, ScanpeekWaitsForKeysAfterItsPrompt) {
  EXPECT_THROW(scanpeekmain(), platformtest::keysexhausted);
  EXPECT_EQ(output(), scanprompt);
}

}  // namespace
