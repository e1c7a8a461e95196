// The hardware-monitor readings of group 0x06: temperatures, fan speeds and voltages read
// from the Super I/O's sensor window under the Global Lock at every GetItem, never cached.
#pragma once
#include <stdint.h>

#include "framework/item.h"

// Slots: GetInfo (inherited), GetItem (own), SetItem (inherited: not supported).
// Tenths of a degree Celsius, signed.
class C_TEMPERATURE_SENSOR_ITEM : public C_ITEM {
 public:
  explicit C_TEMPERATURE_SENSOR_ITEM(const ItemDescriptor *descriptor);
  void GetItem(ItemStatus *status) override;

 protected:
  uint8_t windowOffset_ = 0;
  uint8_t sourceKind_ = 0;
};

// Revolutions per minute; speeds below 165 read as stopped. The constructor sets the
// descriptor's minimum from the fan's minimum-speed setting, a byte of the fan setup
// variable at minimumSettingOffset.
class C_FAN_SPEED_SENSOR_ITEM : public C_ITEM {
 public:
  C_FAN_SPEED_SENSOR_ITEM(const ItemDescriptor *descriptor, uint32_t minimumSettingOffset);
  void GetItem(ItemStatus *status) override;

 protected:
  uint8_t lowByteOffset_ = 0;
  uint8_t highByteOffset_ = 0;
  uint8_t sourceKind_ = 0;
};

// Millivolts at the board's rail, scaled back through the input's resistor divider.
class C_VOLTAGE_SENSOR_ITEM : public C_ITEM {
 public:
  explicit C_VOLTAGE_SENSOR_ITEM(const ItemDescriptor *descriptor);
  void GetItem(ItemStatus *status) override;

 protected:
  uint8_t windowOffset_ = 0;
  uint8_t sourceKind_ = 0;
  uint32_t offsetMillivolts_ = 0;
  uint32_t upperResistor_ = 0;
  uint32_t lowerResistor_ = 0;
};
