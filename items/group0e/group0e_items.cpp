// Group 0x0E item module; its items arrive with the board-bus and CPU work.
#include "framework/item_modules.h"

namespace framework {

Step Group0EFirstStep() { return Step{nullptr}; }

}  // namespace framework
