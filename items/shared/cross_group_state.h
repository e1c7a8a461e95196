// What later groups read of the groups built before them: group 0x03's objects by id and
// whether its graphics ratio item was built. Group 0x03 defines them; the module order of
// framework/item_modules.cpp puts it first.
#pragma once
#include <stdint.h>

#include "framework/item.h"

namespace cpu {

// The object a step of group 0x03 built with this id, or null when there is none (not built
// yet, or the arena had no room).
C_ITEM *Group03Object(uint32_t id);
// The value the object's GetItem answers, 0 when there is no object.
uint32_t Group03ObjectValue(uint32_t id);

// 1 at load and whenever the graphics ratio item is built; read by group 0x0B.
extern uint8_t GtRatioItemPresent;

}  // namespace cpu
