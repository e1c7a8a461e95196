// One fan's list of temperature sources as the host last set it: up to fifteen source item
// ids, kept in memory only (never saved, empty after a reload).
#pragma once
#include <stdint.h>

#include "framework/item.h"

// An unregistered support object, one per fan id 0-15. Slots: GetInfo (inherited), GetItem
// and SetItem (own: only answer done). Host threads may read and set lists concurrently;
// each word is read and written whole, so a reader sees every slot either old or new.
class C_FAN_SOURCE_LIST : public C_ITEM {
 public:
  static constexpr uint32_t kSlots = 16;
  static constexpr uint32_t kMaxSources = 15;
  static constexpr uint32_t kNoSource = 0xFFFFFFFFu;

  explicit C_FAN_SOURCE_LIST(const ItemDescriptor *descriptor);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;

  // Keeps count only when it is at most kMaxSources; otherwise the previous count stays.
  void SetSourceCnt(uint32_t count);
  // Stores id only into a slot below the count.
  void SetSource(uint32_t index, uint32_t id);
  uint8_t GetSourceCnt();
  // The id in slot index, or kNoSource beyond the count.
  uint32_t GetSource(uint32_t index);

 protected:
  uint8_t count_ = 0;
  uint32_t sources_[kSlots];
};

namespace fans {

inline constexpr uint32_t kSourceListCount = 16;
inline constexpr uint32_t kFirstSourceListId = 0x04070080;

// The source list of fan id 0-15 from its item slot; null for any other id (or when the
// arena could not supply the list).
C_FAN_SOURCE_LIST *FanSourceList(uint32_t fanId);

}  // namespace fans
