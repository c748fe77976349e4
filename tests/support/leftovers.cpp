#include "tests/support/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

namespace {

struct ProcessInfo {
  pid_t parent = 0;
  pid_t session = 0;
  bool zombie = false;
  std::string exe, command;
};

// The whole of a small file under /proc, or "" once its process has gone.
std::string read_proc(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

std::map<pid_t, ProcessInfo> processes() {
  std::map<pid_t, ProcessInfo> found;
  DIR *proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent *entry = ::readdir(proc)) {
    char *end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::string dir = std::string("/proc/") + entry->d_name;
    std::string stat = read_proc(dir + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;  // ended while it was read
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    pid_t group = 0;
    ProcessInfo info;
    fields >> state >> info.parent >> group >> info.session;
    info.zombie = state == "Z";
    char exe[4096];
    ssize_t length = ::readlink((dir + "/exe").c_str(), exe, sizeof exe);
    if (length > 0) info.exe.assign(exe, static_cast<std::size_t>(length));
    info.command = read_proc(dir + "/cmdline");
    while (!info.command.empty() && info.command.back() == '\0') info.command.pop_back();
    for (char &c : info.command)
      if (c == '\0') c = ' ';
    found[static_cast<pid_t>(pid)] = info;
  }
  ::closedir(proc);
  return found;
}

std::vector<pid_t> descendant_pids() {
  std::map<pid_t, ProcessInfo> table = processes();
  std::vector<pid_t> found, todo{::getpid()};
  while (!todo.empty()) {
    pid_t parent = todo.back();
    todo.pop_back();
    for (const auto &[pid, info] : table) {
      if (info.parent != parent) continue;
      if (!info.zombie) found.push_back(pid);
      todo.push_back(pid);
    }
  }
  return found;
}

// Collects the exit status of every ended child, the adopted ones too.
void reap() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Long enough for a process that is already ending (a feeder telling its
// last outcome), short against a test that forgot one.
constexpr auto grace = std::chrono::seconds(3);

class LeftoverWatch : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo &) override {
    auto until = std::chrono::steady_clock::now() + grace;
    std::vector<std::string> left;
    for (;;) {
      reap();
      left = platform_test::running_descendants();
      if (left.empty() || std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (left.empty()) return;
    std::string names;
    for (const std::string &line : left) names += "\n  " + line;
    // A killed parent leaves its children to us: again until none is left.
    for (int round = 0; round < 20 && !platform_test::running_descendants().empty(); ++round) {
      for (const std::string &line : platform_test::running_descendants())
        ::kill(std::stoi(line), SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      reap();
    }
    ADD_FAILURE() << "the test left " << left.size()
                  << " process(es) running after it ended:" << names;
  }
};

const bool watching = [] {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverWatch);
  return true;
}();

}  // namespace

// The test program's own print feeder lives as long as the program, idle
// between tests: a session leader of the program's own that runs nothing.
// One that still runs a job's command is a leftover.
std::vector<std::string> platform_test::running_descendants() {
  std::map<pid_t, ProcessInfo> table = processes();
  std::vector<pid_t> pids = descendant_pids();
  std::string self = table[::getpid()].exe;
  std::vector<std::string> lines;
  for (pid_t pid : pids) {
    const ProcessInfo &p = table[pid];
    bool idle = std::none_of(pids.begin(), pids.end(),
                             [&](pid_t other) { return table[other].parent == pid; });
    if (p.session == pid && p.exe == self && idle) continue;
    lines.push_back(std::to_string(pid) + " " + p.command);
  }
  return lines;
}
