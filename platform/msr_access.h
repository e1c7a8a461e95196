// Model-specific registers as 64-bit values, through the driver library. Part of the plug-in only.
#pragma once
#include <stdint.h>

namespace platform {

// The register's value, or 0 when the driver cannot read it.
uint64_t ReadMsr(uint32_t index);
void WriteMsr(uint32_t index, uint64_t value);

}  // namespace platform
