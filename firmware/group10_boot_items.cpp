// Group 0x10: boot options.
#include "framework/item_modules.h"

namespace framework {

Step Group10FirstStep() { return Step{nullptr}; }

}  // namespace framework
