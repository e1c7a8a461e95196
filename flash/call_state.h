// What the most recent check or update call left for itself and for a later read-back.
#pragma once
#include <stdint.h>

#include "flash/update_flags.h"

namespace flash {

// The flags word and notification hook of the most recent check or update call.
extern uint32_t g_flags;
extern uint64_t g_hook;

inline bool CheckOnly() { return (g_flags & UPDATE_FLAG_CHECK_ONLY) != 0; }
inline bool ChangedBlocksOnly() { return (g_flags & UPDATE_FLAG_CHANGED_BLOCKS_ONLY) != 0; }

}  // namespace flash
