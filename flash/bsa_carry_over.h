// Carries the installed firmware's "BSA_" data block into the new image before it is written.
#pragma once
#include <stdint.h>

namespace flash {

// image: the 16 MiB flash image inside the caller's capsule. Copies only when
// both blocks exist, their lengths agree and both lie inside the area.
void CarryOverBsaBlock(uint8_t *image);

}  // namespace flash
