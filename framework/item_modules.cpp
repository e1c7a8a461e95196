#include "framework/item_modules.h"

namespace framework {
namespace {

Step EmptyModule() { return Step{nullptr}; }

// Order matters: constructors of later groups use module-wide state that the
// earlier groups' constructors leave behind.
constexpr StepFunction kModules[] = {
    &Group00FirstStep, &Group03FirstStep, &Group04FirstStep, &EmptyModule,
    &Group06FirstStep, &Group09FirstStep, &Group0BFirstStep, &Group0EFirstStep,
    &Group10FirstStep, &Group11FirstStep, &Group13FirstStep, &EmptyModule,
};

}  // namespace

void RunItemModules() {
  for (StepFunction first : kModules) {
    for (Step step = first(); step.run != nullptr; step = step.run()) {
    }
  }
}

}  // namespace framework
