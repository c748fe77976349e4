// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// A paced frame: the frame that fits the room the link's pace leaves, found
// here in one call, so that the terminal layer hands each frame down once.
#pragma once
#include <string>

#include "core/renderer.h"
#include "core/screen.h"

namespace platform {

// The frame that brings the terminal from `shown` to `next` in at most
// `room` bytes (-1: any): the whole of it where it fits, else as many of
// its first rows as fit, the first that changed at least. The rest waits
// for room on the link, so that a link that is slow to deliver always gets
// the newest rows. `shown` becomes what the terminal shows after the frame;
// `cut` tells whether rows were left.
std::string render_within(const Screen &next, TermView &shown, const RenderOptions &options,
                          long long room, bool &cut);

}  // namespace platform
