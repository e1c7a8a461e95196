// "GPU Temperature": a temperature the host writes into the hardware monitor, so that the
// monitor can drive a fan from it like from one of its own sensors.
#pragma once
#include <stdint.h>

#include "framework/item.h"

// Slots: GetInfo (inherited), GetItem (inherited: not supported), SetItem (own: the low
// byte of value into both GPU temperature registers, under the Global Lock).
class C_GPU_TEMPERATURE_ITEM : public C_ITEM {
 public:
  explicit C_GPU_TEMPERATURE_ITEM(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {}
  void SetItem(ItemStatus *status) override;
};
