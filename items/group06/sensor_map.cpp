#include "items/group06/sensor_map.h"

namespace sensors {
namespace {

// itemId, windowOffset, sourceKind, offsetMillivolts, upperResistor, lowerResistor
constexpr SensorMapRow kSensorMap[] = {
    {0x06030012, 0x71, kSourceSensorWindow, 0, 0, 0},         // "CPU"
    {0x06030015, 0x52, kSourceSensorWindow, 0, 0, 0},         // "CPU Package"
    {0x06030014, 0x10, kSourceSensorWindow, 0, 0, 0},         // "MotherBoard"
    {0x06040013, 0x3C, kSourceSensorWindow, 0, 0, 0},         // "CPU Fan", low byte at 0x3D
    {0x06040073, 0x3A, kSourceSensorWindow, 0, 0, 0},         // "Chassis Fan", low byte at 0x3B
    {0x06020011, 0x00, kSourceSensorWindow, 0, 100, 909},     // "CPU Core Voltage"
    {0x06020061, 0x04, kSourceSensorWindow, 0, 11000, 1000},  // "+12V"
    {0x06020062, 0x01, kSourceSensorWindow, 0, 12000, 3000},  // "+5V"
    {0x06020063, 0x03, kSourceSensorWindow, 0, 0, 0},         // "+3.3V"
    {0x06020064, 0x0A, kSourceSensorWindow, 0, 0, 0},         // "DRAM Voltage"
};

// A divider needs a lower resistor to divide by; a row without one reads the input directly.
constexpr bool EveryDividerHasALowerResistor() {
  for (const SensorMapRow &row : kSensorMap)
    if (row.upperResistor != 0 && row.lowerResistor == 0) return false;
  return true;
}
static_assert(EveryDividerHasALowerResistor(), "no voltage row divides by zero");

}  // namespace

const SensorMapRow *FindSensor(uint32_t itemId) {
  for (const SensorMapRow &row : kSensorMap)
    if (row.itemId == itemId) return &row;
  return nullptr;
}

}  // namespace sensors
