/*
 * Converts between 64-bit register values and the driver's two 32-bit halves, low half first.
 */
#include "platform/msr_access.h"

#include "platform/ferrox.h"

namespace platform {

uint64_t ReadMsr(uint32_t index) {
  uint32_t halves[2] = {0, 0};
  // A returned 0 can also be the register's real content.
  if (!FERROX_ReadMSR(index, halves)) return 0;
  return (static_cast<uint64_t>(halves[1]) << 32) | halves[0];
}

void WriteMsr(uint32_t index, uint64_t value) {
  const uint32_t halves[2] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  FERROX_WriteMSR(index, halves);
}

}  // namespace platform
