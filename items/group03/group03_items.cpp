// Group 0x03 item module; its items arrive with the board-bus and CPU work.
#include "framework/item_modules.h"

namespace framework {

Step Group03FirstStep() { return Step{nullptr}; }

}  // namespace framework
