// The terminal layer's clock: milliseconds on the monotonic clock, for
// timeouts. Async-signal-safe.
#pragma once

namespace platform {

long long monotonic_ms();

}  // namespace platform
