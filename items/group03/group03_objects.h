// What group 0x03 leaves behind for the later groups: its objects, by id, and whether it
// built the graphics ratio item.
#pragma once
#include <stdint.h>

#include "framework/item.h"

namespace framework {

// The object a step of group 0x03 built for the id, or null (no such step, or the arena had
// no room for it). Filled only while the library loads.
C_ITEM *Group03Object(uint32_t id);

}  // namespace framework

// 1 at load, set to 1 again when the graphics ratio item is built.
extern uint8_t GtRatioItemPresent;
