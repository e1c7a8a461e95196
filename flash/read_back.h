// Reads the installed 16 MiB firmware back through the memory-mapped flash window.
#pragma once
#include <stdint.h>

namespace flash {

uint32_t ReadBackFirmware(uint8_t *buffer, uint32_t *length);

}  // namespace flash
