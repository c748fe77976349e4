#include "platform/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "terminal/localecharset.h"
#include "tests/support/printerfixture.h"
#include "tests/unit/pseudoterminal.h"

using namespace platform_test;

namespace {

TEST_F(Printer, FileReceivesEveryByteAndJobsAppend) {
  std::string out = dir + "/lpt.out";
  target(out);
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  EXPECT_FALSE(exists(out)) << "a status read must not create the file";
  dos::print_bytes(awkward.data(), awkward.size());
  dos::print_text("line\n");
  EXPECT_EQ(biosprint(0, 0, 0), ready);
  EXPECT_EQ(biosprint(0, 26, 0), ready);
  dos::end_print_job();
  print_job("second job\f");
  EXPECT_EQ(readfile(out), awkward + "line\n" + std::string("\0\x1a", 2) + "second job\f");
  EXPECT_EQ(biosprint(2, 0, 0), ready);
}

TEST_F(Printer, FileThatCannotBeWrittenIsAnIoError) {
  target(dir + "/missing/lpt.out");
  EXPECT_EQ(biosprint(2, 0, 0), 0x08);
  print_job("lost");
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
  print_job(awkward);
  dos::print_text("first half ");
  int mid_job = biosprint(0, 'x', 0);
  dos::print_text(" second half");
  int after_job = biosprint(2, 0, 0);  // ends the job
  printer_wait();
  ::dup2(screen, STDOUT_FILENO);
  ::dup2(errors, STDERR_FILENO);
  ::close(screen);
  ::close(errors);
  ::close(sink);
  EXPECT_EQ(mid_job, ready);
  EXPECT_EQ(after_job, ready);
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
      {"|head -c1 >/dev/null", big},  // the reader leaves mid-write: EPIPE
      {"|kill -9 $$", "small"},
      {"|exec 0<&-; sleep 0.2", big},  // stops reading but lives on
  };
  for (const auto &c : cases) {
    target(c.command);
    EXPECT_EQ(biosprint(2, 0, 0), ready) << c.command;
    print_job(c.job);
    EXPECT_EQ(biosprint(2, 0, 0), 0x08) << c.command;
    EXPECT_EQ(biosprint(2, 0, 0), ready) << c.command;
  }
}

TEST_F(Printer, CommandThatReadsEverythingIsNotAnError) {
  target("|cat >/dev/null");
  print_job(std::string(1 << 20, 'p'));
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  target("|sleep 0.1; cat >/dev/null");  // reads late, after the job was sent
  print_job("late reader");
  EXPECT_EQ(biosprint(2, 0, 0), ready);
}

// A printer that takes nothing for now: the jobs wait in the background, in
// their order, and printing returns at once.
TEST_F(Printer, JobsQueueBehindAPrinterThatIsNotTakingThemYet) {
  const std::string big(1 << 20, 'b');  // more than a pipe or a FIFO holds
  std::string out = dir + "/out", gate = dir + "/gate";
  target("|" + until_exists(gate) + "cat >> " + out);
  dos::print_text("first\f");
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  dos::print_bytes(big.data(), big.size());
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  EXPECT_FALSE(exists(out)) << "printing waited for the command";
  std::ofstream{gate};
  printer_wait();
  EXPECT_TRUE(readfile(out) == "first\f" + big) << readfile(out).size() << " bytes arrived";
  EXPECT_EQ(biosprint(2, 0, 0), ready);

  std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  target(fifo);
  EXPECT_EQ(biosprint(2, 0, 0), 0x08) << "a FIFO nobody reads";
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  dos::print_bytes(big.data(), big.size());
  dos::end_print_job();
  dos::print_text("second");
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  ::fcntl(reader, F_SETFL, 0);
  std::string got;
  char chunk[4096];
  // Each job opens the FIFO anew: between two of them the reader sees an end.
  while (got.size() < big.size() + 6) {
    ssize_t n = ::read(reader, chunk, sizeof chunk);
    if (n > 0)
      got.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0)
      ::usleep(1000);
    else
      break;
  }
  printer_wait();
  ::close(reader);
  EXPECT_TRUE(got == big + "second")
      << got.size() << " bytes arrived, ending " << got.substr(got.size() - 10);
  // A reader that opens the FIFO anew for each job may be between two.
  EXPECT_EQ(biosprint(2, 0, 0), ready) << "the reader is between two jobs";
}

TEST_F(Printer, TheUsersTerminalIsNeverAPrinter) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.opened()) << "no pseudo-terminal to stand for the user's";
  terminal.become_stderr();
  std::string link = dir + "/printer";
  ASSERT_EQ(::symlink(terminal.path.c_str(), link.c_str()), 0);
  for (const std::string &lpt : {std::string("/dev/tty"), terminal.path, link}) {
    target(lpt);
    EXPECT_EQ(biosprint(2, 0, 0), 0x01) << lpt;
    print_job("\x1b]2;title\x07\x1b[2J");
    EXPECT_EQ(biosprint(2, 0, 0), 0x08) << lpt << ": the job was not delivered";
  }
  terminal.leave_stderr();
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
  print_job(awkward);
  EXPECT_EQ(biosprint(2, 0, 0), ready);

  target("/dev/full");  // every write fails, as when a printer goes away
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  dos::print_text("dropped");
  dos::print_text("also dropped");
  printer_wait();
  EXPECT_EQ(biosprint(2, 0, 0), 0x08);
  EXPECT_EQ(biosprint(2, 0, 0), ready);

  target("/dev/nonexistent-lp9");
  EXPECT_EQ(biosprint(2, 0, 0), 0x01);
  print_job("nowhere");
  EXPECT_FALSE(exists("/dev/nonexistent-lp9"));
}

// Unset, LPT1 is the first parallel port where there is one, else the
// spooler's default destination; with no spooler to ask, that times out.
TEST_F(Printer, UnsetMeansTheFirstParallelPortElseTheSpooler) {
  std::optional<std::string> server;
  if (const char *old = std::getenv("CUPS_SERVER")) server = old;
  ::setenv("CUPS_SERVER", (dir + "/no-scheduler.sock").c_str(), 1);
  int port = 0x01;
  if (exists("/dev/lp0")) {
    target("/dev/lp0");
    port = biosprint(2, 0, 0);
  }
  ::unsetenv("LPT1");
  EXPECT_EQ(biosprint(2, 0, 0), port);
  for (const char *lpt : {"cups:", "cups:nosuchqueue"}) {
    target(lpt);
    EXPECT_EQ(biosprint(2, 0, 0), 0x01) << lpt;
  }
  // A scheduler that takes the connection and then says nothing.
  std::string silent = dir + "/silent.sock";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", silent.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ::setenv("CUPS_SERVER", silent.c_str(), 1);
  target("cups:");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(biosprint(2, 0, 0), 0x01);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
      << "the status read hung";
  ::close(listener);
  if (server)
    ::setenv("CUPS_SERVER", server->c_str(), 1);
  else
    ::unsetenv("CUPS_SERVER");
}

TEST_F(Printer, OnlyPortZeroExists) {
  target("/dev/null");
  EXPECT_EQ(biosprint(2, 0, 1), 0x01);
  EXPECT_EQ(biosprint(0, 'x', 2), 0x01);
}

TEST_F(Printer, CaptureKeepsWhatIsPrinted) {
  std::string out = dir + "/real";
  target(out);
  printer_capture(0x18);
  EXPECT_EQ(biosprint(2, 0, 0), 0x18);
  dos::print_bytes(awkward.data(), awkward.size());
  EXPECT_EQ(biosprint(0, '\f', 0), 0x18);
  EXPECT_EQ(printer_captured(), awkward + "\f");
  printer_release();
  EXPECT_FALSE(exists(out));
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  EXPECT_EQ(printer_captured(), "");
}

// Runs `command` in the background and returns its pid; the test ends it.
pid_t background(const std::string &command) {
  pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    ::_exit(127);
  }
  return child;
}

void end_background(pid_t pid) {
  ::kill(-pid, SIGKILL);
  end_of(pid);
}

// Reading the status of a FIFO printer opens it; the job that follows gets
// that descriptor, so that neither kind of reader sees the status read as
// a job of its own.
TEST_F(Printer, FifoReadersGetEveryJobWhole) {
  std::string fifo = dir + "/lpt", out = dir + "/out";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  target(fifo);
  // One stream: the reader ends with the first end of file it sees.
  pid_t reader = background("cat " + fifo + " > " + out);
  ASSERT_TRUE(within(10, [&] { return exists(out); })) << "the reader did not start";
  ASSERT_TRUE(within(10, [&] { return biosprint(2, 0, 0) == ready; }))
      << "the reader never opened the FIFO";
  print_job(lines('a', 300));
  EXPECT_TRUE(within(10, [&] { return readfile(out) == lines('a', 300); }))
      << readfile(out).size() << " bytes arrived of " << lines('a', 300).size();
  end_background(reader);

  // A reader that takes each stream as a job, with five jobs typed ahead:
  // each job is a stream of its own.
  ::unlink(out.c_str());
  std::string part = dir + "/part", sizes = dir + "/sizes";
  reader = background("touch " + out + "; while :; do cat " + fifo + " > " + part + "; cat " +
                      part + " >> " + out + "; wc -c < " + part + " >> " + sizes + "; done");
  ASSERT_TRUE(within(10, [&] { return exists(out); }));
  std::string all;
  for (char tag : {'a', 'b', 'c', 'd', 'e'}) {
    EXPECT_EQ(biosprint(2, 0, 0), ready) << "job " << tag;
    dos::print_text(lines(tag, 200).c_str());
    all += lines(tag, 200);
  }
  printer_wait();
  EXPECT_EQ(biosprint(2, 0, 0), ready) << "a job failed";
  EXPECT_TRUE(within(10, [&] { return readfile(out) == all; }))
      << readfile(out).size() << " bytes of " << all.size();
  std::string each = std::to_string(lines('a', 200).size()) + "\n";
  EXPECT_TRUE(within(10, [&] { return readfile(sizes).size() >= 5 * each.size(); }));
  EXPECT_EQ(readfile(sizes), each + each + each + each + each)
      << "the streams the reader got, in bytes";
  end_background(reader);
}

TEST_F(Printer, EveryFailureIsToldOnce) {
  // Each failed job makes one status read an I/O error.
  target("|echo 'lp: The printer or class does not exist.' >&2; exit 1");
  print_job("one");
  print_job("two");
  EXPECT_EQ(biosprint(2, 0, 0), 0x08);
  EXPECT_EQ(biosprint(2, 0, 0), 0x08);
  EXPECT_EQ(biosprint(2, 0, 0), ready);
  // A device that takes nothing fails every job.
  target("/dev/full");
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(biosprint(2, 0, 0), ready) << n;
    print_job("dropped");
    EXPECT_EQ(biosprint(2, 0, 0), 0x08) << n;
  }
}

// What nobody was told while the program ran is told on its standard
// error after it has ended, with the command's own words, and so is what
// is still on its way.
TEST_F(Printer, TheEndTellsWhatFailedAndWhatIsStillOnItsWay) {
  std::string errors = dir + "/errors", gate = dir + "/gate";
  pid_t child = program(errors, [&] {
    dos::set_print_title("notes.txt");
    target("|echo 'lp: The printer or class does not exist.' >&2; echo more >&2; exit 1");
    print_job("fails");
    target("|" + until_exists(gate) + "cat >/dev/null");
    dos::print_text("waits");
    dos::end_print_job();
    dos::print_text("waits too");
  });
  end_of(child);
  EXPECT_EQ(readfile(errors),
            "unittests: printing notes.txt failed: lp: The printer or class does not exist. (exit "
            "status 1)\n"
            "2 print jobs are still being sent to the printer.\n");
  // A job that fails after the end is told then.
  std::ofstream{gate};
  ::unlink(errors.c_str());
  child = program(errors, [&] {
    dos::set_print_title("late.txt");
    target("|" + until_exists(gate + "2") + "echo late >&2; exit 4");
    dos::print_text("fails late");
  });
  end_of(child);
  EXPECT_EQ(readfile(errors), "1 print job is still being sent to the printer.\n");
  std::ofstream{gate + "2"};
  EXPECT_TRUE(within(10, [&] { return readfile(errors).find("failed") != std::string::npos; }));
  EXPECT_EQ(readfile(errors),
            "1 print job is still being sent to the printer.\n"
            "unittests: printing late.txt failed: late (exit status 4)\n");
}

// The failure line quotes the command, the spooler and the names as they
// came, but shows every control in them as a glyph: nothing from outside
// reaches the terminal as a control after the program has ended.
TEST_F(Printer, TheFailureLineShowsControlsFromOutsideAsGlyphs) {
  const struct {
    const char *what;
    std::string title, command, told;
    const char *locale = "C.UTF-8";
  } cases[] = {
      {"a title, a clear, a colour and a bare CSI", "notes.txt",
       R"(|printf "\033]0;PWNED\007\033[2J\033[31mred\233\n" >&2; exit 1)",
       "notes.txt failed: \u2190]0;PWNED\u2022\u2190[2J\u2190[31mred? (exit status 1)"},
      {"a C1 control in UTF-8, BS, CR and DEL", "notes.txt",
       R"(|printf 'a\302\233b\bc\rd\177\n' >&2; exit 1)",
       "notes.txt failed: a?b\u25d8c\u266ad\u2302 (exit status 1)"},
      {"a line ended as CR LF", "notes.txt", R"(|printf 'lp: gone\r\nmore\r\n' >&2; exit 1)",
       "notes.txt failed: lp: gone (exit status 1)"},
      {"controls in the name", "a\rb\n\x1b\x9b", "|exit 2",
       "a\u266ab\u25d9\u2190\u00a2 failed: exit status 2"},
      {"controls in the printer's path", "notes.txt", "", "notes.txt failed: "},
      // The name's glyphs in the locale's own set, not as UTF-8 bytes, of
      // which 0x99 would be a control there.
      {"a name in latin-1", "caf\x82\r", "|exit 2", "caf\xe9? failed: exit status 2",
       "C.ISO-8859-1"},
      {"a C1 control in latin-1", "notes.txt", R"(|printf 'a\233b\351\n' >&2; exit 1)",
       "notes.txt failed: a?b\xe9 (exit status 1)", "C.ISO-8859-1"},
  };
  for (const auto &c : cases) {
    std::string errors = dir + "/errors", missing = dir + "/no\x1b[2Jdir/lpt";
    pid_t child = program(errors, [&] {
      ::setenv("LC_ALL", c.locale, 1);
      if (platform::terminal_charset() != (std::strstr(c.locale, "UTF-8")
                                               ? platform::Charset::utf8
                                               : platform::Charset::eight_bit)) {
        std::fprintf(stderr,
                     "the locale's set was read before the test set it: run the test on its own\n");
        std::exit(0);
      }
      dos::set_print_title(c.title.c_str());
      target(c.command.empty() ? missing : c.command);
      print_job("fails");
    });
    end_of(child);
    std::string told = "unittests: printing " + c.told;
    if (c.command.empty()) told += dir + "/no\u2190[2Jdir/lpt: No such file or directory";
    EXPECT_EQ(readfile(errors), told + "\n") << c.what;
  }
}

}  // namespace
