// The second half of the update routine: writes the changed areas of the plan (or, in a check call, counts them).
#pragma once
#include <stdint.h>

namespace flash {

// image: the 16 MiB flash image inside the caller's capsule, which this
// changes ("BSA_" block, record store). 0, or 0x80000023 when the firmware
// reported an erase or write failure; the phase always runs to its end.
uint32_t RunWritingPhase(uint8_t *image);

}  // namespace flash
