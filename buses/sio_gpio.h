// The Super I/O's GPIO pins (number = group * 10 + bit), configured through the logical
// devices of their group.
#pragma once
#include <stdint.h>

namespace buses::SuperIo {
class Session;
}

namespace OemLib {

// Where a group's pins live: the register of device 0x0F with one bit per pin, the logical
// device of the GPIO registers, the bits ORed into its register 0x30, and its direction
// (1 input, 0 output) and data registers.
struct SioGpioGroup {
  uint8_t device0FRegister;
  uint8_t device;
  uint8_t activateMask;
  uint8_t directionRegister;
  uint8_t dataRegister;
};
inline constexpr uint32_t kSioGpioGroups = 10;
extern const SioGpioGroup SioGpioGroupTable[kSioGpioGroups];

inline constexpr uint8_t kSioGpioOutput = 0;  // inOut: nonzero is an input

// Traces "OemLib::ConfigSioGpio, Pin = %d, InOut = %d, Level = %d.\n"; a pin whose bit is above
// 7 or whose group is above 9 is refused with "Pin Number over 7 or Pin Group over 9.\n" and
// nothing is written. Otherwise: the pin's device 0x0F bit cleared, its device activated, then
// its direction bit set (input), or cleared and its data bit set to level (output): six
// configuration sequences, all under one hold of the Super I/O lock.
void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level);
// The same inside a caller's session (the caller already holds the lock).
void ConfigSioGpio(buses::SuperIo::Session &session, uint8_t pin, uint8_t inOut, uint8_t level);

// The group's logical device and data register; the caller reads the pin's bit itself. False,
// with both left as they were, for a group beyond the table.
bool GetSioGpioDataRegister(uint8_t group, uint8_t *device, uint8_t *dataRegister);

}  // namespace OemLib
