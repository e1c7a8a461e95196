// Group 0x0B item module; its items arrive with the board-bus and CPU work.
#include "framework/item_modules.h"

namespace framework {

Step Group0BFirstStep() { return Step{nullptr}; }

}  // namespace framework
