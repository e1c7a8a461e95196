// Group 0x11 item module; its items arrive with the board-bus and CPU work.
#include "framework/item_modules.h"

namespace framework {

Step Group11FirstStep() { return Step{nullptr}; }

}  // namespace framework
