// Group 0x13: the lighting switch.
#include "framework/item_modules.h"

namespace framework {

Step Group13FirstStep() { return Step{nullptr}; }

}  // namespace framework
