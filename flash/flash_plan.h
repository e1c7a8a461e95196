// The fixed plan of flash areas an update writes, from flash offset 0x500000 up.
#pragma once
#include <stdint.h>

namespace flash {

enum class AreaCondition : uint8_t {
  FullUpdate,              // not UPDATE_FLAG_PARTIAL
  FullUpdateOrClearNvram,  // not UPDATE_FLAG_PARTIAL, or UPDATE_FLAG_CLEAR_NVRAM
  FullUpdateOrReplaceBsa,  // not UPDATE_FLAG_PARTIAL, or UPDATE_FLAG_REPLACE_BSA
};

struct FlashRange {
  uint32_t offset;
  uint32_t length;
  uint8_t postCode;
};

struct CountedArea {
  FlashRange parts[2];  // written in this order
  uint8_t partCount;
  AreaCondition condition;
  bool compared;     // written only where the image differs from the installed flash
  bool isNvram;      // notified only when written; its count is never subtracted
  const char *name;  // the area's name in the plan
};

inline constexpr uint32_t kCountedAreaCount = 8;
extern const CountedArea kCountedAreas[kCountedAreaCount];

// Erased ahead of everything else in a full update; no POST code.
extern const FlashRange kNvramErase[2];
extern const FlashRange kRecordBlock;
extern const FlashRange kRecordStore;
extern const FlashRange kBsaArea;

}  // namespace flash
