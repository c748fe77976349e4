// Services layer: text files, file names, the command interpreter and the printer, over the
// terminal. The system's print spooler as a printer: its queues' states read as a printer port's
// status byte, and jobs handed to it, through its own client library, loaded only by the process
// that asks.
#pragma once
#include <string>
#include <vector>

namespace platform {

// The status byte of `queue` ("" for the user's default destination), as a
// DOS printer in the same condition would give it. Asked in a process of
// its own and given up after two seconds: a spooler that does not answer
// is a printer that times out.
// `jobs` are jobs of the program's at the spooler: each that the spooler has
// given up on is added to `aborted`, each at its end (or gone) to `ended`.
int spooler_status(const std::string &queue, const std::vector<int> &jobs,
                   std::vector<int> &aborted, std::vector<int> &ended);

// Sends what `input` holds to `queue` as one job titled `title`: unchanged
// to a queue without a driver, as UTF-8 text to one with a driver. Returns
// the exit status for the process it runs in; a failure is said in one
// line on standard error, the job's number at the spooler on `report`.
int spooler_print(const std::string &queue, const std::string &title, int input, int report);

// The job a queue with a driver gets: each byte from 0x80 up as its code
// page 437 character in UTF-8, every other byte as it is.
std::string spooler_text(const std::string &bytes);

}  // namespace platform
