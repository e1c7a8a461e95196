// The fixed plan of flash areas an update writes, from flash offset 0x500000 up.
#pragma once
#include <stdint.h>

#include "tarnfeld/flash_library.h"

namespace flash {

// Which flags word writes a range. The tool asks the same question through AreaWrittenWith,
// so what it shows is what the library does.
enum class AreaCondition : uint8_t {
  FullUpdate,              // not UPDATE_FLAG_PARTIAL
  FullUpdateOrClearNvram,  // not UPDATE_FLAG_PARTIAL, or UPDATE_FLAG_CLEAR_NVRAM
  FullUpdateOrReplaceBsa,  // not UPDATE_FLAG_PARTIAL, or UPDATE_FLAG_REPLACE_BSA
  RecordBlock,             // UPDATE_FLAG_REPLACE_RECORD_BLOCK
  RecordStore,             // not UPDATE_FLAG_REPLACE_RECORD_BLOCK (and the merge succeeded)
};

constexpr bool AreaWrittenWith(AreaCondition condition, uint32_t flags) {
  const bool full = (flags & UPDATE_FLAG_PARTIAL) == 0;
  switch (condition) {
    case AreaCondition::FullUpdate: return full;
    case AreaCondition::FullUpdateOrClearNvram: return full || (flags & UPDATE_FLAG_CLEAR_NVRAM) != 0;
    case AreaCondition::FullUpdateOrReplaceBsa: return full || (flags & UPDATE_FLAG_REPLACE_BSA) != 0;
    case AreaCondition::RecordBlock: return (flags & UPDATE_FLAG_REPLACE_RECORD_BLOCK) != 0;
    case AreaCondition::RecordStore: return (flags & UPDATE_FLAG_REPLACE_RECORD_BLOCK) == 0;
  }
  return false;
}

struct FlashRange {
  uint32_t offset;
  uint32_t length;
  uint8_t postCode;
  const char *name;  // a part's own name, where its area has one for it; else null
};

struct CountedArea {
  FlashRange parts[2];  // written in this order
  uint8_t partCount;
  AreaCondition condition;
  bool compared;     // written only where the image differs from the installed flash
  bool isNvram;      // notified only when written; its count is never subtracted
  const char *name;  // "area 1": the plan's step number
};

inline constexpr uint32_t kCountedAreaCount = 8;
extern const CountedArea kCountedAreas[kCountedAreaCount];

// Erased ahead of everything else in a full update; no POST code.
extern const FlashRange kNvramErase[2];
// Written after the counted areas, one or the other.
extern const FlashRange kRecordBlock;  // AreaCondition::RecordBlock
extern const FlashRange kRecordStore;  // AreaCondition::RecordStore
extern const FlashRange kBsaArea;

}  // namespace flash
