// The services layer's state, made once and never destroyed.
#include "services/services_state.h"

namespace platform {

ServicesState &services_state = *new ServicesState;

}  // namespace platform
