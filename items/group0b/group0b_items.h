// Group 0x0B item module: the performance and power-management settings.
#pragma once
#include <stdint.h>

#include "framework/item.h"

namespace framework {

// The object a step of group 0x0B built for the id, or null (no such step, or the arena
// had no room for it). Filled only while the library loads.
C_ITEM *Group0BObject(uint32_t id);

}  // namespace framework
