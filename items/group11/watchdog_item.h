// "Watch Dog Timer": arms the Super I/O's watchdog with a count, or disarms it.
#pragma once
#include <stdint.h>

#include "framework/item.h"

// Slots: GetInfo (inherited), GetItem (inherited: not supported; the watchdog is write-only),
// SetItem (own: the low byte of value, 0 disarms, 1-255 arms with that count).
class C_WATCHDOG_ITEM : public C_ITEM {
 public:
  explicit C_WATCHDOG_ITEM(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {}
  void SetItem(ItemStatus *status) override;
};
