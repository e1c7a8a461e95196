// "Enter Bios Setting": asks the firmware to open its setup screen at the next start.
#pragma once
#include "framework/item.h"

// Slots: GetInfo (inherited), GetItem (inherited: not supported), SetItem (sets bit 0 of
// byte 0 of "OsIndications", whatever value and operation hold).
class C_BOOT_TO_SETUP_ITEM : public C_ITEM {
 public:
  explicit C_BOOT_TO_SETUP_ITEM(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {}
  void SetItem(ItemStatus *status) override;
};
