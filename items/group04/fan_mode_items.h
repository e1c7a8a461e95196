// The effective control mode of each fan, derived from its setup setting and, when that is
// automatic, from what the firmware detected about the fan.
#pragma once
#include <stdint.h>

#include "framework/item.h"

namespace fans {

// Mode 1 or 2 from the fan setup variables: the control setting at controlOffset of
// "ZorvQuilloSetupData" (0 automatic, 1, 2) and, for automatic, the detection result at
// detectOffset of "ZorvFanSetupFeatures" (1 gives mode 1). A size of 0 skips that read.
uint8_t GetFanModeFromNVRAM(uint32_t detectOffset, uint32_t detectSize, uint32_t controlOffset,
                            uint32_t controlSize);

}  // namespace fans

// Slots: GetInfo (inherited), GetItem (own: the mode, read under the Global Lock), SetItem
// (inherited: not supported).
class C_FAN_MODE_ITEM : public C_ITEM {
 public:
  explicit C_FAN_MODE_ITEM(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {}
  void GetItem(ItemStatus *status) override;
};
