#include "platform/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/core/printerstatus.h"
#include "tests/support/printertest.h"
#include "pseudoterminal.h"

namespace {

TEST(PrinterStatus, ParallelRegisterBecomesBiosByte) {
  const struct {
    int reg, bios;
  } cases[] = {
      {0xDF, 0x90},  // on line, idle: selected and not busy
      {0x9F, 0xD0},  // acknowledge line low is reported as acknowledge
      {0x58, 0x10},  // busy
      {0x47, 0x08},  // error line low, deselected
      {0x00, 0x48},
      {0xFF, 0xB0},
      {0x07, 0x48},  // the low bits, time-out among them, never come through
  };
  for (const auto &c : cases) EXPECT_EQ(platform::parallelbiosstatus(c.reg), c.bios) << std::hex << c.reg;
}

TEST(PrinterStatus, UsbByteBecomesBiosByte) {
  const struct {
    int usb, bios;
  } cases[] = {
      {0x18, 0x90},   // no error, selected: ready
      {0x38, 0xB0},   // paper empty
      {0x10, 0x98},   // error
      {0x08, 0x80},   // not selected
      {0x00, 0x88},
      {0xC7, 0x88},   // bits without meaning for a USB printer are ignored
      {0x118, 0x90},  // only the low byte counts
  };
  for (const auto &c : cases) EXPECT_EQ(platform::usbbiosstatus(c.usb), c.bios) << std::hex << c.usb;
}

constexpr int ready = 0x90;

std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *old = std::getenv("LPT1")) saved = old;
    char pattern[] = "/tmp/printerXXXXXX";
    dir = ::mkdtemp(pattern);
  }
  void TearDown() override {
    printerwait();
    biosprint(2, 0, 0);  // drop an error left for the next read
    if (saved) ::setenv("LPT1", saved->c_str(), 1);
    else ::unsetenv("LPT1");
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
  }
  void target(const std::string &lpt) { ::setenv("LPT1", lpt.c_str(), 1); }
  // One job, delivered by the time this returns.
  void printjob(const std::string &bytes) {
    prnwrite(bytes.data(), bytes.size());
    printerwait();
  }
  std::optional<std::string> saved;
  std::string dir;
};

const std::string awkward("a\0b\r\n\x1a\f\xff%s\r", 11);

TEST_F(Printer, FileReceivesEveryByteAndJobsAppend) {
  std::string out = dir + "/lpt.out";
  target(out);
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  EXPECT_FALSE(exists(out)) << "a status read must not create the file";
  prnwrite(awkward.data(), awkward.size());
  prnputs("line\n");
  EXPECT_EQ(biosprint(0, 0, 0), ready);
  EXPECT_EQ(biosprint(0, 26, 0), ready);
  prnendjob();
  printjob("second job\f");
  EXPECT_EQ(readfile(out), awkward + "line\n" + std::string("\0\x1a", 2) + "second job\f");
  EXPECT_EQ(biosprint(2, 0, 0), ready);
}

TEST_F(Printer, FileThatCannotBeWrittenIsAnIoError) {
  target(dir + "/missing/lpt.out");
  EXPECT_EQ(biosprint(2, 0, 0), 0x08);
  printjob("lost");
  EXPECT_EQ(biosprint(2, 0, 0), 0x08);
  target(dir);  // a directory
  EXPECT_EQ(biosprint(2, 0, 0), 0x08);
}

TEST_F(Printer, CommandReceivesEachJobWholeAndStaysOffTheScreen) {
  std::string out = dir + "/jobs";
  target("|echo on-screen; echo on-screen >&2; cat >> " + out + "; echo '<end>' >> " + out);
  int screen = ::dup(STDOUT_FILENO), errors = ::dup(STDERR_FILENO);
  std::string shown = dir + "/shown";
  int sink = ::open(shown.c_str(), O_WRONLY | O_CREAT, 0644);
  ::dup2(sink, STDOUT_FILENO);
  ::dup2(sink, STDERR_FILENO);
  printjob(awkward);
  prnputs("first half ");
  int midjob = biosprint(0, 'x', 0);
  prnputs(" second half");
  int afterjob = biosprint(2, 0, 0);  // ends the job
  printerwait();
  ::dup2(screen, STDOUT_FILENO);
  ::dup2(errors, STDERR_FILENO);
  ::close(screen);
  ::close(errors);
  ::close(sink);
  EXPECT_EQ(midjob, ready);
  EXPECT_EQ(afterjob, ready);
  EXPECT_EQ(readfile(out), awkward + "<end>\nfirst half x second half<end>\n");
  EXPECT_EQ(readfile(shown), "");
}

TEST_F(Printer, FailingCommandIsReportedOnceByTheNextStatusRead) {
  const std::string big(1 << 20, 'p');  // more than a pipe holds
  const struct {
    const char *command;
    std::string job;
  } cases[] = {
      {"|exit 3", "small"},
      {"|cat >/dev/null; exit 3", big},
      {"|head -c1 >/dev/null", "short job"},
      {"|head -c1 >/dev/null", big},   // the reader leaves mid-write: EPIPE
      {"|kill -9 $$", "small"},
      {"|exec 0<&-; sleep 0.2", big},  // stops reading but lives on
  };
  for (const auto &c : cases) {
    target(c.command);
    EXPECT_EQ(biosprint(2, 0, 0), ready) << c.command;
    printjob(c.job);
    EXPECT_EQ(biosprint(2, 0, 0), 0x08) << c.command;
    EXPECT_EQ(biosprint(2, 0, 0), ready) << c.command;
  }
}

TEST_F(Printer, CommandThatReadsEverythingIsNotAnError) {
  target("|cat >/dev/null");
  printjob(std::string(1 << 20, 'p'));
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  target("|sleep 0.1; cat >/dev/null");  // reads late, after the job was sent
  printjob("late reader");
  EXPECT_EQ(biosprint(2, 0, 0), ready);
}

// A printer that takes nothing for now: the jobs wait in the background, in
// their order, and printing returns at once.
TEST_F(Printer, JobsQueueBehindAPrinterThatIsNotTakingThemYet) {
  const std::string big(1 << 20, 'b');  // more than a pipe or a FIFO holds
  std::string out = dir + "/out", gate = dir + "/gate";
  target("|while [ ! -e " + gate + " ]; do sleep 0.02; done; cat >> " + out);
  prnputs("first\f");
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  prnwrite(big.data(), big.size());
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  EXPECT_FALSE(exists(out)) << "printing waited for the command";
  std::ofstream{gate};
  printerwait();
  EXPECT_TRUE(readfile(out) == "first\f" + big) << readfile(out).size() << " bytes arrived";
  EXPECT_EQ(biosprint(2, 0, 0), ready);

  std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  target(fifo);
  EXPECT_EQ(biosprint(2, 0, 0), 0x08) << "a FIFO nobody reads";
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  prnwrite(big.data(), big.size());
  prnendjob();
  prnputs("second");
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  ::fcntl(reader, F_SETFL, 0);
  std::string got;
  char chunk[4096];
  // Each job opens the FIFO anew: between two of them the reader sees an end.
  while (got.size() < big.size() + 6) {
    ssize_t n = ::read(reader, chunk, sizeof chunk);
    if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0) ::usleep(1000);
    else break;
  }
  printerwait();
  ::close(reader);
  EXPECT_TRUE(got == big + "second") << got.size() << " bytes arrived, ending " << got.substr(got.size() - 10);
  EXPECT_EQ(biosprint(2, 0, 0), 0x08) << "the reader is gone again";
}

TEST_F(Printer, CommandRunsInASessionOfItsOwnWithNothingOfTheProgram) {
  std::string marker = dir + "/program-file";
  int programfile = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);  // inheritable
  ASSERT_GE(programfile, 0);
  std::string info = dir + "/info";
  target("|cat > " + dir + "/job; outputs=$(readlink /proc/$$/fd/1 /proc/$$/fd/2); ps -o sid=,tty= -p $$ > " +
         info + "; echo $$ $outputs >> " + info + "; ls -l /proc/$$/fd/ >> " + info);
  printjob("the job");
  ::close(programfile);
  EXPECT_EQ(readfile(dir + "/job"), "the job");
  std::istringstream lines(readfile(info));
  std::string session, tty, pid, out, err;
  lines >> session >> tty >> pid >> out >> err;
  EXPECT_EQ(session, pid) << "the command leads a session";
  EXPECT_EQ(tty, "?") << "the command has no controlling terminal";
  EXPECT_EQ(out, "/dev/null");
  EXPECT_EQ(err, "/dev/null");
  EXPECT_EQ(readfile(info).find(marker), std::string::npos) << readfile(info);
}

TEST_F(Printer, TheUsersTerminalIsNeverAPrinter) {
  pseudoterminal terminal;
  ASSERT_TRUE(terminal.opened()) << "no pseudo-terminal to stand for the user's";
  terminal.becomestderr();
  std::string link = dir + "/printer";
  ASSERT_EQ(::symlink(terminal.path.c_str(), link.c_str()), 0);
  for (const std::string &lpt : {std::string("/dev/tty"), terminal.path, link}) {
    target(lpt);
    EXPECT_EQ(biosprint(2, 0, 0), 0x01) << lpt;
    printjob("\x1b]2;title\x07\x1b[2J");
    EXPECT_EQ(biosprint(2, 0, 0), 0x08) << lpt << ": the job was not delivered";
  }
  terminal.leavestderr();
  // Another terminal than the user's: a serial printer, say. Asked in a
  // session of its own with no terminal at hand, since a terminal's number
  // is only unique within one instance of the pseudo-terminal file system:
  // in a container with its own, the new terminal can have the number of
  // the one the tests run from.
  target(terminal.path);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ::_exit(biosprint(2, 0, 0));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), ready);
  EXPECT_EQ(terminal.written(), "") << "the terminal was sent the job";
}

TEST_F(Printer, DevicesStatusAndWriteErrors) {
  target("/dev/null");  // a character device that knows no printer status
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  printjob(awkward);
  EXPECT_EQ(biosprint(2, 0, 0), ready);

  target("/dev/full");  // every write fails, as when a printer goes away
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  prnputs("dropped");
  prnputs("also dropped");
  printerwait();
  EXPECT_EQ(biosprint(2, 0, 0), 0x08);
  EXPECT_EQ(biosprint(2, 0, 0), ready);

  target("/dev/nonexistent-lp9");
  EXPECT_EQ(biosprint(2, 0, 0), 0x01);
  printjob("nowhere");
  EXPECT_FALSE(exists("/dev/nonexistent-lp9"));
}

TEST_F(Printer, UnsetMeansTheFirstParallelPort) {
  // Where the port is missing, its status is a time-out.
  int port = 0x01;
  if (exists("/dev/lp0")) {
    target("/dev/lp0");
    port = biosprint(2, 0, 0);
  }
  ::unsetenv("LPT1");
  EXPECT_EQ(biosprint(2, 0, 0), port);
}

TEST_F(Printer, OnlyPortZeroExists) {
  target("/dev/null");
  EXPECT_EQ(biosprint(2, 0, 1), 0x01);
  EXPECT_EQ(biosprint(0, 'x', 2), 0x01);
}

TEST_F(Printer, CaptureKeepsWhatIsPrinted) {
  std::string out = dir + "/real";
  target(out);
  printercapture(0x18);
  EXPECT_EQ(biosprint(2, 0, 0), 0x18);
  prnwrite(awkward.data(), awkward.size());
  EXPECT_EQ(biosprint(0, '\f', 0), 0x18);
  EXPECT_EQ(printercaptured(), awkward + "\f");
  printerrelease();
  EXPECT_FALSE(exists(out));
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  EXPECT_EQ(printercaptured(), "");
}

}  // namespace
