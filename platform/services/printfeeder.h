// Services layer: text files, file names, the command interpreter and the printer, over the
// terminal. The print feeder: one process per program that takes the program's print jobs, one
// after the other and each whole, to the printer in the background, so that the program never waits
// on a printer.
#pragma once
#include <string>

namespace platform {

enum class TargetKind { device, file, command, spooler, none };

struct PrintTarget {
  TargetKind kind = TargetKind::none;
  std::string where;  // device or file path, the command, or the spooler's
                      // queue ("" for the user's default destination)
};

// A job as the program hands it over.
struct HandedJob {
  PrintTarget target;
  std::string directory;  // where a command runs: the program's own
  std::string name;       // the file printed, as the user knows it
  std::string bytes;
  int opened = -1;  // the printer, already open (a FIFO), or -1
};

// What the feeder says about each job, in the order the jobs were handed
// over, and once in answer to the program's end.
enum class FeederNews { delivered, failed, farewell, gone };

// Starts the feeder. Returns the program's end of the link to it, or -1.
int start_feeder();
// Hands a job over without waiting for the feeder. False if it could not
// be, with the reason in `why`.
bool hand_job(int link, const HandedJob &job, std::string &why);
// Tells the feeder that the program has seen its job `job` at the spooler
// end: the feeder, which follows the program's jobs there once the program
// has ended, need not follow it.
void tell_spooler_job_ended(int link, int job);
// Tells the feeder how the program ends: normally, after which it answers
// with a farewell, or by a hangup, which it may not hear of otherwise. Safe
// in a signal handler.
void tell_ended(int link, bool hangup);
// The next word from the feeder, waiting up to `timeout_ms`; false if none
// came. `text` holds a failure's line for the user, or for a job delivered
// to the spooler its number there.
bool feeder_word(int link, int timeout_ms, FeederNews &news, std::string &text);

}  // namespace platform
