// Changes to the hardware monitor's fan inputs (source selectors, host-written temperatures)
// are made with Super I/O device 0x07 register 0x28 bit 4 held clear, and the bit set again
// afterwards.
#pragma once
#include <stdint.h>

#include "buses/super_io.h"

namespace fans {

inline constexpr uint8_t kSourceUpdateDevice = 0x07;
inline constexpr uint8_t kSourceUpdateRegister = 0x28;
inline constexpr uint8_t kSourceUpdateBit = 0x10;

inline void BeginMonitorSourceUpdate(buses::SuperIo::Session &session) {
  session.ClearSioRegisterBits(kSourceUpdateDevice, kSourceUpdateRegister, kSourceUpdateBit);
}
inline void EndMonitorSourceUpdate(buses::SuperIo::Session &session) {
  session.SetSioRegisterBits(kSourceUpdateDevice, kSourceUpdateRegister, kSourceUpdateBit);
}

}  // namespace fans
