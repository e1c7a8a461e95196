// Thin wrappers over the driver library that the plug-in and the flash library call.
#pragma once
#include <stdint.h>

namespace platform {

uint8_t ReadPortByte(uint16_t port);
uint32_t ReadPortDword(uint16_t port);
void WritePortByte(uint16_t port, uint8_t value);
// A mapping of physical memory: null on failure; release it with UnmapPhysical.
uint8_t *MapPhysical(uint64_t physical, uint32_t length, void **handle);
void UnmapPhysical(void *handle, uint8_t *linear);

}  // namespace platform
