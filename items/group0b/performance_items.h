// Group 0x0B's own items: "System Performance" (a number kept by the library), "Set Turbo
// Profile" (built, never registered) and "Set Power Save C-state" (one switch over the
// power-management options).
#pragma once
#include <stdint.h>

#include "framework/item.h"

// A number the host keeps in the library: nothing reaches hardware or firmware, and the
// value lasts until the library is unloaded. Its low 8 bits are kept, whatever the
// operation bits say; GetItem answers RESULT_DONE, never RESULT_IS_DEFAULT.
class C_SYSTEM_PERFORMANCE : public C_ITEM {
 public:
  explicit C_SYSTEM_PERFORMANCE(const ItemDescriptor *descriptor);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;

 private:
  uint8_t systemPerformance_;  // host threads share it: relaxed atomics
};

// Withdrawn whenever group 0x03 built its graphics ratio item, which on this board is
// always; the C_ITEM defaults would serve it.
class C_TURBO_PROFILE : public C_ITEM {
 public:
  explicit C_TURBO_PROFILE(const ItemDescriptor *descriptor);
};

// 1 when "CPU C states" is 1 and "Package C State Limit" is 6, else 0. SetItem stores a
// whole column of the power-management options (power saving on for any non-zero value,
// off for 0) through each option's own SetItem with OPERATION_SAVE, whatever the host's
// operation bits; the options' own answers are not looked at.
class C_POWER_SAVE_C_STATE : public C_ITEM {
 public:
  explicit C_POWER_SAVE_C_STATE(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {}
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;
};
