// The print feeder: one process for every job of a program, holding
// nothing of the program's, that gives up a job the printer does not take
// and delivers whole jobs whatever limits or signals the program meets.
#include "services/printfeeder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "services/services_state.h"
#include "tests/support/printerfixture.h"

using namespace platform_test;

namespace {

TEST_F(Printer, CommandRunsInASessionOfItsOwnWithNothingOfTheProgram) {
  std::string marker = dir + "/program-file";
  int program_file = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);  // inheritable
  ASSERT_GE(program_file, 0);
  std::string info = dir + "/info";
  target("|cat > " + dir +
         "/job; outputs=$(readlink /proc/$$/fd/1 /proc/$$/fd/2); ps -o sid=,tty= -p $$ > " + info +
         "; echo $$ $outputs >> " + info + "; ls -l /proc/$$/fd/ >> " + info);
  print_job("the job");
  ::close(program_file);
  EXPECT_EQ(readfile(dir + "/job"), "the job");
  std::istringstream lines(readfile(info));
  std::string session, tty, pid, out, err;
  lines >> session >> tty >> pid >> out >> err;
  EXPECT_EQ(session, pid) << "the command leads a session";
  EXPECT_EQ(tty, "?") << "the command has no controlling terminal";
  EXPECT_EQ(out, "/dev/null");
  EXPECT_EQ(err.substr(0, 5), "pipe:") << "the feeder keeps the error output";
  EXPECT_EQ(readfile(info).find(marker), std::string::npos) << readfile(info);
}

std::string link_of(const std::string &path) {
  char buffer[4096];
  ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Every job goes through one feeder, which holds no directory and no file
// of the program's; the commands still run in the program's directory.
TEST_F(Printer, OneFeederForAllJobsHoldingNothingOfTheProgram) {
  std::string marker = dir + "/program-file";
  int program_file = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);  // inheritable
  ASSERT_GE(program_file, 0);
  std::string cwd = link_of("/proc/self/cwd");
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  target("|echo $PPID >> feeders; pwd >> dirs; sleep 0.02; cat >> relative-out");
  std::string all;
  for (int n = 0; n < 20; ++n) {
    std::string text = "job " + std::to_string(n) + "\f";
    all += text;
    dos::print_text(text.c_str());
    dos::end_print_job();
  }
  ASSERT_TRUE(within(10, [&] { return exists(dir + "/feeders"); }));
  std::istringstream feeders(readfile(dir + "/feeders"));
  pid_t feeder = 0;
  feeders >> feeder;
  std::string feeder_dir = link_of("/proc/" + std::to_string(feeder) + "/cwd");
  std::string fds;
  for (int fd = 0; fd < 64; ++fd)
    fds += link_of("/proc/" + std::to_string(feeder) + "/fd/" + std::to_string(fd)) + " ";
  printer_wait();
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  ::close(program_file);
  EXPECT_EQ(feeder_dir, "/");
  EXPECT_EQ(fds.find(marker), std::string::npos) << fds;
  EXPECT_EQ(fds.find(dir), std::string::npos) << fds;
  std::set<std::string> parents, dirs;
  std::istringstream p(readfile(dir + "/feeders")), d(readfile(dir + "/dirs"));
  for (std::string line; std::getline(p, line);) parents.insert(line);
  for (std::string line; std::getline(d, line);) dirs.insert(line);
  EXPECT_EQ(parents.size(), 1u) << "every job had its own feeder";
  EXPECT_EQ(dirs, std::set<std::string>{dir});
  EXPECT_EQ(readfile(dir + "/relative-out"), all);
}

// A printer that takes nothing for the bound is given up: the job fails
// and is told, its command is stopped, and the next job goes through.
TEST_F(Printer, AJobThatMakesNoProgressIsDroppedAsFailed) {
  int bound = platform::services_state.stalled_job_ms;
  platform::services_state.stalled_job_ms = 300;
  std::string pids = dir + "/pids", out = dir + "/out";
  for (const std::string &command :
       {"|echo $$ >> " + pids + "; exec sleep 600",                     // never reads
        "|cat >/dev/null; echo $$ >> " + pids + "; exec sleep 600"}) {  // never ends
    ::unlink(pids.c_str());
    target(command);
    print_job("stuck");
    EXPECT_EQ(biosprint(2, 0, 0), 0x08) << command;
    pid_t pid = 0;
    std::istringstream(readfile(pids)) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(within(5, [&] { return ::kill(pid, 0) != 0; }))
        << "the stuck command was left running";
  }
  target("|cat >> " + out);
  print_job("next");
  platform::services_state.stalled_job_ms = bound;
  EXPECT_EQ(readfile(out), "next");
  EXPECT_EQ(biosprint(2, 0, 0), ready);
}

// However few descriptors the program may have, the jobs go one after the
// other, whole, and their outcomes are heard.
TEST_F(Printer, FewDescriptorsStillGiveJobsInOrder) {
  std::string out = dir + "/out", errors = dir + "/errors";
  target("|cat >> " + out);
  pid_t child = program(errors, [&] {
    rlimit few{15, 15};
    ::setrlimit(RLIMIT_NOFILE, &few);
    for (char tag : {'a', 'b', 'c'}) {
      dos::print_text(lines(tag, 3125).c_str());
      dos::end_print_job();
    }
    ::setenv("LPT1", "|exit 3", 1);
    print_job("fails");
    ::_exit(biosprint(2, 0, 0));
  });
  int status = end_of(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0x08)
      << "the failure was not heard: " << status;
  EXPECT_TRUE(readfile(out) == lines('a', 3125) + lines('b', 3125) + lines('c', 3125))
      << readfile(out).size() << " bytes arrived";
}

// Under a file-size limit a job is a file too: one bigger than the limit
// is refused as one that does not fit in memory, a printer file that
// reaches the limit keeps what fit, and each is told as a failure. The
// program lives on, and the commands it starts still get the limit's
// signal.
TEST_F(Printer, AFileSizeLimitFailsTheJobAndNotTheProgram) {
  constexpr rlim_t limit = 64 * 1024;
  std::string out = dir + "/out", results = dir + "/results", errors = dir + "/errors";
  pid_t child = program(errors, [&] {
    rlimit small{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string said;
    target(out);
    print_job(std::string(40 * 1024, 'a'));
    print_job(std::string(40 * 1024, 'b'));  // fits in memory, not in the file
    said += std::to_string(biosprint(2, 0, 0)) + " ";
    print_job(std::string(limit + 1, 'c'));  // does not fit in memory
    said += std::to_string(biosprint(2, 0, 0)) + " ";
    target("|cat >/dev/null; head -c " + std::to_string(limit + 1) + " /dev/zero > " + dir +
           "/big; echo $? > " + dir + "/status");
    print_job("small");
    said += std::to_string(biosprint(2, 0, 0)) + " ";
    struct sigaction now {};
    ::sigaction(SIGXFSZ, nullptr, &now);
    said += now.sa_handler == SIG_DFL ? "default" : "changed";
    std::ofstream(results) << said;
  });
  int status = end_of(child);
  ASSERT_TRUE(WIFEXITED(status)) << "the program was ended by signal " << WTERMSIG(status);
  EXPECT_EQ(readfile(results), "8 8 144 default");
  EXPECT_EQ(readfile(out), std::string(40 * 1024, 'a') + std::string(limit - 40 * 1024, 'b'));
  EXPECT_EQ(readfile(dir + "/status"), std::to_string(128 + SIGXFSZ) + "\n")
      << "the command's signal was not its own";
}

// A printer that takes a job slowly: the first part at once, the rest
// after a pause in which the program is ended.
std::string slow_printer(const std::string &out) {
  return "|head -c 2000 >> " + out + "; sleep 0.5; cat >> " + out;
}

// A hangup lets every job handed over arrive whole, as a normal end does;
// another ending signal drops the jobs not begun but never cuts one.
TEST_F(Printer, EndingSignalsNeverCutAJob) {
  const struct {
    int sig;
    bool second_arrives;
  } cases[] = {{SIGHUP, true}, {SIGTERM, false}, {SIGKILL, false}};
  for (const auto &c : cases) {
    std::string out = dir + "/out" + std::to_string(c.sig);
    target(slow_printer(out));
    pid_t child = program(dir + "/errors", [&] {
      dos::print_text(lines('a', 3125).c_str());
      dos::end_print_job();
      dos::print_text(lines('b', 10).c_str());
      dos::end_print_job();
      ::pause();
    });
    ASSERT_TRUE(within(10, [&] { return readfile(out).size() >= 2000; })) << c.sig;
    ::kill(child, c.sig);
    end_of(child);
    std::string whole = lines('a', 3125) + (c.second_arrives ? lines('b', 10) : "");
    EXPECT_TRUE(within(10, [&] { return readfile(out).size() >= whole.size(); })) << c.sig;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // nothing more follows
    EXPECT_TRUE(readfile(out) == whole)
        << "signal " << c.sig << ": " << readfile(out).size() << " bytes of " << whole.size();
  }
}

}  // namespace
