// The DOS layer's state: everything it keeps from one call to the next, in
// one object, made once and never destroyed: the exit handlers still print
// and draw through it. A fresh state is a default-constructed one.
#pragma once
#include <string>

#include "dos/consoledevice.h"

namespace platform {

struct DosState {
  // console.cpp: the device the console's calls reach (none set: the
  // terminal), whether it has been started, and cprintf's text, kept from
  // call to call so that formatting allocates nothing.
  const ConsoleDevice *device = nullptr;
  bool console_started = false;
  std::string formatted;

  // terminaldevice.cpp: the key the end of input reads as, if any, and a
  // print job that could not be held in memory: the rest of its bytes are
  // dropped until it ends, and the next status read says the printer is
  // not ready, as for a job that failed on its way.
  int end_of_input_code = -1;
  bool job_unmade = false;
  bool unmade_unreported = false;
};

extern DosState &dos_state;

}  // namespace platform
