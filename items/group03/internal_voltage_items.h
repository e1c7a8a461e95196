// The processor's internal voltages, one data-block item per domain (offset, target and mode
// as a list of sub-items), and the AVX ratio offset, all through the overclocking mailbox.
#pragma once
#include <stdint.h>

#include "framework/item.h"

namespace cpu {

enum : uint32_t {
  SUBITEM_OFFSET = 0,
  SUBITEM_TARGET = 1,
  SUBITEM_MODE = 2,
};
inline constexpr uint32_t kSubItemListEnd = 0xFFFFFFFFu;

// One sub-item as the host sees it: the first words of a descriptor, with the current value
// where the descriptor has its name.
struct VoltageSubItem {
  uint32_t subId;
  uint32_t value;
  uint32_t flags;
  uint32_t defaultValue;
  uint32_t minimum;
  uint32_t step;
  uint32_t count;
};

struct VoltageSubItemList {
  VoltageSubItem offset;
  VoltageSubItem target;
  VoltageSubItem mode;
  uint32_t end;  // kSubItemListEnd
};
static_assert(sizeof(VoltageSubItemList) == 88, "the host's sub-item block is 88 bytes");

// One (subId, value) pair of the list SetItem takes from the host; the list ends with a
// subId of kSubItemListEnd.
struct VoltageSubItemUpdate {
  uint32_t subId;
  uint32_t value;
};

}  // namespace cpu

class C_GROUP3_CPU_INTERNAL_VOLTAGE : public C_ITEM {
 public:
  explicit C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemDescriptor *descriptor);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;

  // Read the domain's settings into the list and the host's buffer.
  void GetInternalVoltage(ItemStatus *status, uint8_t domain);
  // Apply the host's (subId, value) pairs to the domain's settings at once.
  void SetInternalVoltage(ItemStatus *status, uint8_t domain);

 private:
  cpu::VoltageSubItemList list_;
};

// "AVX Offset": bits 9:5 of the mailbox's AVX word; the other bits are kept.
class C_AVX_OFFSET_ITEM : public C_ITEM {
 public:
  explicit C_AVX_OFFSET_ITEM(const ItemDescriptor *descriptor);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;
};
