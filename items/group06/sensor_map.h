// The board's hardware-monitor wiring: which sensor-window offset serves which reading, and
// the divider that scales each voltage input.
#pragma once
#include <stdint.h>

namespace sensors {

inline constexpr uint8_t kSourceSensorWindow = 1;

struct SensorMapRow {
  uint32_t itemId;
  uint8_t windowOffset;  // fans: the high byte; the low byte follows at windowOffset + 1
  uint8_t sourceKind;    // kSourceSensorWindow: the reading comes from the sensor window
  uint32_t offsetMillivolts;
  uint32_t upperResistor;
  uint32_t lowerResistor;
};

// Searched in order; the first row with the item's id serves it. Null when none does.
const SensorMapRow *FindSensor(uint32_t itemId);

}  // namespace sensors
