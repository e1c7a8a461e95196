// The chassis fan's low-speed switch: a Super I/O control bit, and the two Super I/O GPIO
// pins that select PWM or DC drive.
#pragma once
#include <stdint.h>

#include "framework/item.h"

// Slots: GetInfo (inherited), GetItem (own: the drive, 1 PWM, 0 DC, read from its GPIO
// without the Global Lock), SetItem (own: two bytes from dataBuffer, switch position and
// drive, applied under the Global Lock).
class C_FAN_LOW_SPEED_ITEM : public C_ITEM {
 public:
  // What SetItem leaves in dataSize.
  static constexpr uint32_t kSetDataSize = 18;

  explicit C_FAN_LOW_SPEED_ITEM(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {}
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;

 protected:
  // The last switch position and drive received; nothing reads them back.
  uint8_t lastMode_ = 0;
  uint8_t lastDrive_ = 0;
};
