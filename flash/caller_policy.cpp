#include "flash/caller_policy.h"

namespace flash {
namespace {

// Tools named by their full id; the id's high byte decides for all others.
constexpr CallerPolicy kCallerPolicies[] = {
    {0x0101, true, false, false, false},
    {0x0200, true, false, false, false},
    {0x0202, true, false, false, false},
    {0x2101, true, false, false, false},
    {0x0300, true, false, true, false},
};
// Any other id whose high byte is 0x01: a tool that lets the library write.
constexpr CallerPolicy kWritingTool = {0x0100, true, true, false, true};
// Everything else, the initial 0xFFFF included.
constexpr CallerPolicy kUnknownTool = {0xFFFF, false, false, false, false};

}  // namespace

const CallerPolicy &PolicyFor(uint32_t callerId) {
  uint16_t id = static_cast<uint16_t>(callerId);
  for (const CallerPolicy &policy : kCallerPolicies)
    if (policy.id == id) return policy;
  return (id >> 8) == 0x01 ? kWritingTool : kUnknownTool;
}

}  // namespace flash
