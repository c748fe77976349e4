// The terminal layer's character set: the one the user's locale names, as
// for every text program on the system.
#pragma once
#include "charset.h"

namespace platform {

// The character set of the locale the environment selects (LC_ALL,
// LC_CTYPE, LANG), told once. A locale that is not installed, and none at
// all, is the C locale: ASCII.
charset terminalcharset();

}  // namespace platform
