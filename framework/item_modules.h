// The twelve item modules the library entry runs, in their fixed order.
#pragma once
#include "framework/item_module.h"

namespace framework {

// First step of each module; an empty module returns no step.
Step Group00FirstStep();
Step Group03FirstStep();
Step Group04FirstStep();
Step Group06FirstStep();
Step Group09FirstStep();
Step Group0BFirstStep();
Step Group0EFirstStep();
Step Group10FirstStep();
Step Group11FirstStep();
Step Group13FirstStep();

void RunItemModules();

}  // namespace framework
