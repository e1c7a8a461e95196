// The millisecond busy-wait on the system tick count. Part of the plug-in only.
#pragma once
#include <stdint.h>

namespace platform {

// Spins, without sleeping, until the tick count has advanced by more than the given number
// of milliseconds since the call (unsigned difference, so a wrap of the counter does not
// lengthen the wait). DelayMilliseconds(0) returns once the tick has advanced once.
void DelayMilliseconds(uint32_t milliseconds);

}  // namespace platform
