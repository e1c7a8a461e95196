#include "flash/caller_policy.h"

namespace flash {

const CallerPolicy kCallerPolicies[kCallerPolicyCount] = {
    {0x0101, true, false, false, false},
    {0x0200, true, false, false, false},
    {0x0202, true, false, false, false},
    {0x2101, true, false, false, false},
    {0x0300, true, false, true, false},
};
const CallerPolicy kWritingTool = {0x0100, true, true, false, true};
const CallerPolicy kUnknownTool = {0xFFFF, false, false, false, false};

const CallerPolicy &PolicyFor(uint32_t callerId) {
  uint16_t id = static_cast<uint16_t>(callerId);
  for (const CallerPolicy &policy : kCallerPolicies)
    if (policy.id == id) return policy;
  return (id >> 8) == (kWritingTool.id >> 8) ? kWritingTool : kUnknownTool;
}

}  // namespace flash
