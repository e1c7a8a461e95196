#include "items/group04/fan_source_list.h"

#include "platform/debug_trace.h"
#include "platform/device_lock.h"

using platform::LoadRelaxed;
using platform::StoreRelaxed;

C_FAN_SOURCE_LIST::C_FAN_SOURCE_LIST(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {
  for (uint32_t &slot : sources_) slot = kNoSource;
}

void C_FAN_SOURCE_LIST::GetItem(ItemStatus *status) { status->result = RESULT_DONE; }

void C_FAN_SOURCE_LIST::SetItem(ItemStatus *status) { status->result = RESULT_DONE; }

void C_FAN_SOURCE_LIST::SetSourceCnt(uint32_t count) {
  if (count <= kMaxSources) StoreRelaxed(count_, static_cast<uint8_t>(count));
  platform::DebugTrace("SetSourceCnt = %08X:\t", LoadRelaxed(count_));
}

void C_FAN_SOURCE_LIST::SetSource(uint32_t index, uint32_t id) {
  // The count never exceeds kMaxSources, so a stored index always has a slot; an index
  // beyond the slots shows as no source.
  uint32_t shown = kNoSource;
  if (index < LoadRelaxed(count_)) {
    StoreRelaxed(sources_[index], id);
    shown = id;
  } else if (index < kSlots) {
    shown = LoadRelaxed(sources_[index]);
  }
  platform::DebugTrace("SetSource = %08X:\t", shown);
}

uint8_t C_FAN_SOURCE_LIST::GetSourceCnt() {
  uint8_t count = LoadRelaxed(count_);
  platform::DebugTrace("GetSourceCnt  = %08X:\t", count);
  return count;
}

uint32_t C_FAN_SOURCE_LIST::GetSource(uint32_t index) {
  uint32_t id = index < LoadRelaxed(count_) ? LoadRelaxed(sources_[index]) : kNoSource;
  platform::DebugTrace("GetSource = %08X:\t", id);
  return id;
}
