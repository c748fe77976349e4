// The services layer's state: everything it keeps from one call to the
// next, in one object. The program's exit handlers print and start the
// feeder after the program's static objects have begun to go, and a
// feeder forked then goes on using it, so the object is made once and never
// destroyed. A fresh state is a default-constructed one.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "services/printfeeder.h"
#include "terminal/clock.h"
#include "terminal/keywait.h"

namespace platform {

// printer.cpp: the job being printed, spooled here until it ends, then
// handed over.
struct PrintJob {
  bool open = false;
  PrintTarget target;
  std::string s_pool;
};

// printer.cpp: the feeder and what the program knows of the jobs handed
// to it.
struct SentJob {
  PrintTarget target;
  std::string name;
};

struct FeederState {
  int link = -1;
  pid_t owner = 0;                  // the process that started it
  std::deque<SentJob> outstanding;  // handed over, outcome not heard yet
  PrintTarget last_done;            // the latest job whose outcome came
  bool last_delivered = false;
};

// printer.cpp: a job delivered to the spooler and not yet at its end there.
struct SpooledJob {
  int id;
  std::string name;
};

// printer.cpp: a FIFO printer, kept open from the status read that found
// its reader to the job that follows: closed between the two, it would end
// that reader's stream as an empty job. Each job closes it at its end, so
// that a reader that takes each stream as a job gets one job in each.
struct HeldPrinter {
  std::string path;
  int fd = -1;
};

// printfeeder.cpp: a job in the feeder's queue.
struct QueuedJob {
  PrintTarget target;
  std::string directory, name, bytes;
  int opened = -1;
  int stall_ms = 0;  // the bound when it was handed over
  std::string lost;  // why its bytes never came, if they did not
};

// printfeeder.cpp: the job on its way to the printer.
struct Delivery {
  using TimePoint = std::chrono::steady_clock::time_point;
  bool active = false;
  QueuedJob job;
  int sink = -1;           // the printer, or the command's input
  bool pipe_like = false;  // a pipe or FIFO: it says how much it still holds
  std::size_t sent = 0;    // bytes written into the sink
  std::size_t taken = 0;   // bytes the printer has taken
  TimePoint progress;
  bool opening = false;  // a FIFO whose reader has not opened it yet
  TimePoint opening_since;
  bool pausing = false;  // a device that said "not now"
  TimePoint resume_at;
  pid_t command = -1;   // the print command, or the spooler's client
  int command_fd = -1;  // turns readable when it ends
  int errors = -1;      // its error output
  std::string error_text;
  bool ended = false;  // the command has ended
  int status = 0;
};

// printfeeder.cpp: the FIFO the last job was written to, watched until its
// reader has closed its end: a job that opened it before would join the
// stream the reader is still finishing.
struct ClosedFifo {
  std::string path;
  int watch = -1;  // an inotify descriptor, or -1
  std::chrono::steady_clock::time_point closed_at;
};

// printfeeder.cpp: a job delivered to the spooler, followed there once the
// program has ended until it is done with: the spooler may still give it up.
struct FollowedJob {
  int id;
  std::string queue, name;
  std::chrono::steady_clock::time_point since;
  int stall_ms;
};

enum class ProgramState { running, ended, hung_up, killed };

// textfile.cpp: what has been read from standard input and not yet taken
// by a stream of it: a second reading of "-" goes on exactly where the
// first stopped. Such a stream is unbuffered, so that nothing is held
// anywhere else.
struct Readahead {
  std::string bytes;
  std::size_t used = 0;
  bool empty() const { return used == bytes.size(); }
};

// textfile.cpp: an open text stream. The file is read as the caller asks
// for more, never in whole, so a huge file or an endless device opens at
// once. A regular file is read straight into the stream's own buffer and
// its carriage returns taken out there: a buffer of its own would only add
// to the program's memory. A stream that may still grow (a pipe, a FIFO, a
// device) is read through a read-ahead instead, where the program can see
// whether a whole piece has arrived before it reads; standard input's is
// shared by its streams one after the other.
struct TextReader {
  int fd = -1;
  std::string name;
  long opened = static_cast<long>(monotonic_ms());
  bool noticed = false;         // the user was told of the wait and may stop it
  long keyboard_seen = 0;       // when the wait last looked at the keyboard
  std::size_t returns = 0;      // carriage returns beyond the other characters
  bool ended = false;           // Ctrl-Z seen, end of file, a read error or stopped
  Readahead *ahead = nullptr;   // standard input's, or own_ahead
  Readahead own_ahead;          // a growing stream's other than standard input
  bool grows = false;           // not a regular file: more may come later
  std::FILE *stream = nullptr;  // the stream the program reads it through
  TextReader *older = nullptr;  // the other open readers
  TextReader *newer = nullptr;
};

// filenames.cpp: an argument shown with stand-ins, by the slot the program
// holds it in.
struct InexactArgument {
  const char *slot;
  std::string shown;
  std::string original;
};

struct ServicesState {
  // printer.cpp: the program's side of printing.
  PrintJob job;
  std::string job_name;  // the file the jobs print, for the user
  FeederState feeder;
  // Jobs delivered to the spooler and not yet at their end there, by their
  // number: one the spooler gives up on is a failure too.
  std::vector<SpooledJob> at_spooler;
  // Failures not told yet, a line each: every status read tells one as an
  // I/O error; those left at the end go to standard error.
  std::deque<std::string> untold;
  HeldPrinter held;
  struct sigaction hangup_before {};
  bool hangup_watched = false;

  // printfeeder.cpp: the feeder process's own side. How long a job may go
  // without the printer taking a byte (or a command that took its whole job
  // without ending) before it is dropped as failed.
  int stalled_job_ms = 10 * 60 * 1000;
  int link = -1;        // the feeder's end of the link to the program
  int error_path = -1;  // the program's standard error, as a path, or -1
  ProgramState program = ProgramState::running;
  std::deque<QueuedJob> waiting;
  Delivery now;
  ClosedFifo last_fifo;
  std::vector<FollowedJob> following;
  int unanswered = 0;  // spooler reads in a row that had no answer

  // textfile.cpp: the reading hooks the DOS layer sets, and the open
  // readers, reachable from here as stdio keeps its own streams, so that a
  // stream still open when the program ends is an open file, not a leak.
  void (*reading_notice)(const char *name) = nullptr;
  InputWait (*reading_wait)(int fd) = nullptr;
  TextReader *open_readers = nullptr;
  Readahead standard_input_ahead;

  // filenames.cpp: the arguments that were shown with stand-ins.
  std::vector<InexactArgument> inexact_arguments;
};

extern ServicesState &services_state;

}  // namespace platform
