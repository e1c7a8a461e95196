// Group 0x04 item module; its items arrive with the board-bus and CPU work.
#include "framework/item_modules.h"

namespace framework {

Step Group04FirstStep() { return Step{nullptr}; }

}  // namespace framework
