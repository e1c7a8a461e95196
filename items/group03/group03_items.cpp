// Group 0x03 item module; its items arrive with the CPU work.
#include "framework/item_modules.h"
#include "items/group03/group03_objects.h"

uint8_t GtRatioItemPresent = 1;

namespace framework {

C_ITEM *Group03Object(uint32_t) { return nullptr; }

Step Group03FirstStep() { return Step{nullptr}; }

}  // namespace framework
