// Group 0x13's lighting switch: one byte of "SetupLedData", served from a copy read at load.
#pragma once
#include <stdint.h>

#include "firmware/nvram_item.h"

// The lighting item on "SetupLedData": the value is read once while the library loads and
// served from shadowValue; SetItem writes the low byte under the Global Lock whatever the
// operation bits say. Slots: GetInfo, GetItem (own), SetItem (own), ReadValue, WriteValue.
class C_LED_NVRAM_ITEM : public C_NVRAM_ITEM {
 public:
  C_LED_NVRAM_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;

 protected:
  uint32_t shadowValue_;  // one word shared by host threads: relaxed loads and stores only
};
