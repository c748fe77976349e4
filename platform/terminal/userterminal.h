// Terminal layer: the one owner of the real terminal, over the core.
// Whether a device is the user's own terminal: the keyboard and screen the
// program works on, under whatever name it was given.
#pragma once
#include <sys/types.h>

namespace platform {

// `device` is a character device's number (st_rdev).
bool is_user_terminal(dev_t device);

}  // namespace platform
