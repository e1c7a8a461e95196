// A script's host calls on the plug-in, firmware answers and faults, one step at a time,
// on the board as it is: a target may mix them with steps of its own.
#pragma once
#include <cstddef>

#include "fuzz/support/brellis_session.h"
#include "fuzz/support/script.h"

namespace fuzzing {

class ItemScript {
 public:
  static constexpr size_t kSteps = 9;
  explicit ItemScript(BrellisSession &session) : session_(session) {}
  // Every callback step loads the plug-in first if the script has not.
  void Step(Script &script, size_t step);
  // An input that never reached the items still loads the plug-in and reads each one.
  void Finish();

 private:
  BrellisSession &session_;
};

}  // namespace fuzzing
