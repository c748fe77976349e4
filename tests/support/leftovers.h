// Every in-process test ends what it started. The test program is the
// subreaper of everything its tests start, so that a process whose parent
// has ended (a print feeder, a shell loop) stays under it; whatever is
// still running a moment after a test has ended makes that test fail,
// named, and is killed.
#pragma once
#include <string>
#include <vector>

namespace platform_test {

// The processes still running under the test program, as "PID COMMAND".
std::vector<std::string> running_descendants();

}  // namespace platform_test
