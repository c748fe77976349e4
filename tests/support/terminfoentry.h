// The terminals the tests model, as the tests' own terminfo entries
// (tests/terminfo, compiled by the build) describe them: the system's
// database may say otherwise from one release to the next.
#pragma once
#include "core/renderer.h"
#include "terminal/capabilities.h"

namespace platform_test {

// The capabilities of `term` read from the tests' own entries. The test
// fails when the entry is not among them, where the system's would be read.
platform::TerminalCapabilities test_entry(const char *term);
// The renderer's options as the program takes them from the tests' entry.
platform::RenderOptions options_for(const char *term, const char *color_term = nullptr);

}  // namespace platform_test
