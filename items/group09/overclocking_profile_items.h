// Group 0x09's items on the OCMR settings variable: the overall overclocking mode and the
// customised-ratio indicator.
#pragma once
#include <stdint.h>

#include "firmware/ocmr_items.h"

// "Customized ratio setting": withdrawn on processors whose turbo ratio limits cannot be
// programmed (MSR 0xCE bit 28 clear). GetItem always answers 2 (after filling the cache);
// SetItem stores with OPERATION_SAVE unless the value is 255, and answers RESULT_DONE.
class C_CUSTOMIZED_RATIO_ITEM : public C_OCMR_SETTINGS_ITEM {
 public:
  C_CUSTOMIZED_RATIO_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize,
                          uint32_t fieldOffset);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;
};

// "Vexa Overclocking": its own byte, except that it answers 1 ("Manual") whenever group
// 0x03's byte at offset 330 (support object 0x03FF0090) is not 0. Answers RESULT_DONE,
// never RESULT_IS_DEFAULT; stores any value unchanged with OPERATION_SAVE.
class C_OVERCLOCKING_MODE_ITEM : public C_OCMR_SETTINGS_ITEM {
 public:
  C_OVERCLOCKING_MODE_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize,
                           uint32_t fieldOffset)
      : C_OCMR_SETTINGS_ITEM(descriptor, fieldSize, fieldOffset) {}
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;
};
