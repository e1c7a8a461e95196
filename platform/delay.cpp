/*
 * Polls the tick count until the unsigned difference exceeds the request; from 0xFFFFFFFE to 3
 * counts as 5.
 */
#include "platform/delay.h"

#include "platform/system_services.h"

namespace platform {

void DelayMilliseconds(uint32_t milliseconds) {
  uint32_t start = GetTickCount();
  while (static_cast<uint32_t>(GetTickCount() - start) <= milliseconds) {
  }
}

}  // namespace platform
