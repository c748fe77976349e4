// The terminal layer's state, made once and never destroyed.
#include "terminal/terminal_state.h"

namespace platform {

TerminalState &terminal_state = *new TerminalState;

}  // namespace platform
