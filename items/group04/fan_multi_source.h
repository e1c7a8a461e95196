// The multi-source switch: each fan's list of temperature sources, kept for the host and
// programmed into the fan's control bank of the hardware monitor.
#pragma once
#include <stdint.h>

#include "framework/item.h"

namespace fans {

inline constexpr uint32_t kMultiSourceMode = 0xFFFFFFFFu;
inline constexpr uint32_t kMultiSourceLockAttempts = 1000;

// Drives fanId from one source (source an item id), or from up to three (source
// kMultiSourceMode: source1, source2 and source3, source3 0 for none). A fan the board does
// not have is left alone. False only when the Global Lock could not be taken, in which
// case nothing was touched.
bool QuilloMultiSourceSelection(uint32_t source, uint32_t fanId, uint32_t source1, uint32_t source2,
                                uint32_t source3);

}  // namespace fans

// Slots: GetInfo (inherited), GetItem (own: the list of the fan id in value, as 32-bit words
// ending with 0xFFFFFFFF), SetItem (own: the fan id, then its sources, then 0xFFFFFFFF or
// the end of dataSize).
class C_FAN_MULTI_SOURCE_ITEM : public C_ITEM {
 public:
  explicit C_FAN_MULTI_SOURCE_ITEM(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {}
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;
};
