// Services layer: text files, file names, the command interpreter and the printer, over the terminal.
// Delivering a print job in the background: a process of its own takes the
// spooled job to the printer, so that the program never waits on it.
#pragma once
#include <string>

namespace platform {

enum class targetkind { device, file, command, none };

struct printtarget {
  targetkind kind = targetkind::none;
  std::string where;  // device or file path, or the command
};

// The pipes that tie a feeder to the program and to the feeder before it.
struct feederlinks {
  int lifeline = -1;  // read end: hangs up when the program is gone, with a
                      // byte in it when the program ended normally
  int report = -1;    // write end: one outcome byte per job
  int previous = -1;  // read end: hangs up when the job before is done; -1 if none
  int done = -1;      // write end: closed, by exiting, when this job is done
};

constexpr char jobdelivered = '+';
constexpr char jobfailed = '-';
constexpr char viewerended = '.';  // written to the lifeline at a normal end

// Starts a process, detached from this one and from the terminal, that waits
// for the job before, delivers `job` to `target` and reports the outcome.
// False when no process could be started. The caller keeps its ends of the
// links; `done` and `previous` are the caller's to close afterwards.
bool startfeeder(const printtarget &target, const std::string &job, const feederlinks &links);

}  // namespace platform
