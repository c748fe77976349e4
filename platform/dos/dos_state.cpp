// The DOS layer's state, made once and never destroyed.
#include "dos/dos_state.h"

namespace platform {

DosState &dos_state = *new DosState;

}  // namespace platform
