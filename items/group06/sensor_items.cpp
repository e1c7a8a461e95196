#include "items/group06/sensor_items.h"

#include "buses/super_io.h"
#include "firmware/bios_mailbox.h"
#include "firmware/firmware_variables.h"
#include "firmware/global_lock.h"
#include "items/group06/sensor_map.h"

namespace {

constexpr uint32_t kCpuCoreVoltageId = 0x06020011;
constexpr uint32_t kStoppedBelowRpm = 165;

// Inputs whose converter counts in 16 mV steps; the others count in 8 mV steps.
constexpr uint8_t kSixteenMillivoltInputs[] = {0x02, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10};

uint32_t MillivoltsPerCount(uint8_t windowOffset) {
  for (uint8_t input : kSixteenMillivoltInputs)
    if (input == windowOffset) return 16;
  return 8;
}

}  // namespace

C_TEMPERATURE_SENSOR_ITEM::C_TEMPERATURE_SENSOR_ITEM(const ItemDescriptor *descriptor)
    : C_ITEM(descriptor) {
  if (const sensors::SensorMapRow *row = sensors::FindSensor(descriptor_.id)) {
    windowOffset_ = row->windowOffset;
    sourceKind_ = row->sourceKind;
  }
}

void C_TEMPERATURE_SENSOR_ITEM::GetItem(ItemStatus *status) {
  firmware::GlobalLockGuard lock;
  if (!lock.held()) return;  // result stays -1
  if (sourceKind_ == sensors::kSourceSensorWindow) {
    // The monitor reports whole degrees as a signed byte.
    int32_t degrees = static_cast<int8_t>(buses::SuperIo::ReadSensorWindow(windowOffset_));
    status->value = static_cast<uint32_t>(degrees * 10);
    status->result = RESULT_DONE;
  }
}

C_FAN_SPEED_SENSOR_ITEM::C_FAN_SPEED_SENSOR_ITEM(const ItemDescriptor *descriptor,
                                                 uint32_t minimumSettingOffset)
    : C_ITEM(descriptor) {
  if (const sensors::SensorMapRow *row = sensors::FindSensor(descriptor_.id)) {
    lowByteOffset_ = static_cast<uint8_t>(row->windowOffset + 1);
    highByteOffset_ = row->windowOffset;
    sourceKind_ = row->sourceKind;
  }
  // Read during the load, before any host thread can call, so without the Global Lock.
  // Setting 0 gives a minimum of 0 RPM, setting s one of (s + 1) x 100 RPM.
  uint8_t setting = static_cast<uint8_t>(firmware::ReadFirmwareVariable(
      firmware::kFanSetupName.units, firmware::kSetupGuid, minimumSettingOffset, 1));
  descriptor_.minimum = setting == 0 ? 0 : (setting + 1u) * 100u;
}

void C_FAN_SPEED_SENSOR_ITEM::GetItem(ItemStatus *status) {
  firmware::GlobalLockGuard lock;
  if (!lock.held()) return;  // result stays -1
  uint32_t rpm = 0;
  if (sourceKind_ == sensors::kSourceSensorWindow) {
    uint32_t high = buses::SuperIo::ReadSensorWindow(highByteOffset_);
    rpm = (high << 8) | buses::SuperIo::ReadSensorWindow(lowByteOffset_);
  }
  status->value = rpm >= kStoppedBelowRpm ? rpm : 0;
  status->result = RESULT_DONE;
}

C_VOLTAGE_SENSOR_ITEM::C_VOLTAGE_SENSOR_ITEM(const ItemDescriptor *descriptor)
    : C_ITEM(descriptor) {
  if (const sensors::SensorMapRow *row = sensors::FindSensor(descriptor_.id)) {
    windowOffset_ = row->windowOffset;
    sourceKind_ = row->sourceKind;
    offsetMillivolts_ = row->offsetMillivolts;
    upperResistor_ = row->upperResistor;
    lowerResistor_ = row->lowerResistor;
  }
}

void C_VOLTAGE_SENSOR_ITEM::GetItem(ItemStatus *status) {
  firmware::GlobalLockGuard lock;
  if (!lock.held()) return;  // result stays -1
  if (sourceKind_ == sensors::kSourceSensorWindow) {
    uint32_t count = buses::SuperIo::ReadSensorWindow(windowOffset_);
    // The core rail never reads as 0 V: the converter's lowest count stands for one step.
    if (descriptor_.id == kCpuCoreVoltageId && count == 0) count = 1;
    uint32_t mv = count * MillivoltsPerCount(windowOffset_);
    const uint32_t r1 = upperResistor_, r2 = lowerResistor_, a = offsetMillivolts_;
    uint32_t value = mv;
    if (r1 != 0 || r2 != 0) {
      // V = mV x (R1 + R2) / R2 - A x R1 / R2, rounded half up on the whole remainder.
      value = ((r1 + r2) * mv) / r2 - (a * r1) / r2;
      if (((r1 + r2) * mv - a * r1) % r2 >= r2 / 2) ++value;
    }
    status->value = value;
    status->result = RESULT_DONE;
  }
}
