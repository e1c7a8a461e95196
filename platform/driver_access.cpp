/*
 * Forwards port and physical-memory requests to the driver library; of the driver's results only
 * port values and mapped addresses reach the caller.
 */
#include "platform/driver_access.h"

#include "platform/ferrox.h"

namespace platform {

uint8_t ReadPortByte(uint16_t port) {
  // Zeroed first, so the result is defined even if the driver stores nothing.
  uint32_t value = 0;
  GetPortVal(port, &value, 1);
  return static_cast<uint8_t>(value);
}

uint32_t ReadPortDword(uint16_t port) {
  uint32_t value = 0;
  GetPortVal(port, &value, 4);
  return value;
}

void WritePortByte(uint16_t port, uint8_t value) { SetPortVal(port, value, 1); }

uint8_t *MapPhysical(uint64_t physical, uint32_t length, void **handle) {
  *handle = nullptr;
  return MapPhysToLin(physical, length, handle);
}

void UnmapPhysical(void *handle, uint8_t *linear) { UnmapPhysicalMemory(handle, linear); }

}  // namespace platform
