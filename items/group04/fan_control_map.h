// The board's fan wiring: one record per fan (its control bank in the hardware monitor and
// the pins of its low-speed drive selection), and the hardware monitor's source selector
// for each temperature source item.
#pragma once
#include <stdint.h>

namespace fans {

enum GpioKind : uint8_t {
  GPIO_KIND_PCH_PAD = 0,  // a chipset GPIO pad number
  GPIO_KIND_SIO_PIN = 2,  // a Super I/O GPIO pin, group x 10 + bit
};

struct GpioReference {
  uint8_t kind;
  uint32_t pad;  // GPIO_KIND_PCH_PAD
  uint8_t pin;   // GPIO_KIND_SIO_PIN
};

struct FanControlRecord {
  const char *label;
  uint8_t controlBank;     // hardware-monitor bank of the fan's control registers
  uint8_t lowSpeedRole;    // 1: the fan served by the low-speed switch
  GpioReference gpioA;     // drive select: high for PWM, low for DC
  GpioReference gpioB;     // reads back the drive: high for PWM
  uint8_t lowSpeedEnable;  // nonzero when the low-speed switch is available
  GpioReference gpioC;     // low for DC, an input for PWM
};

inline constexpr uint32_t kFanCount = 2;

// The record of a fan id, or null for a fan the board does not have.
const FanControlRecord *FindFan(uint32_t fanId);
// The fan the low-speed switch serves: the first with a control bank and the low-speed role.
const FanControlRecord *FindLowSpeedFan();

// Selector of "no source": what the monitor's source registers hold for an unused input.
inline constexpr uint8_t kNoSourceSelector = 0x1F;
// The 5-bit selector of a source item id; kNoSourceSelector for an id without one.
uint8_t SourceSelector(uint32_t sourceId);

}  // namespace fans
