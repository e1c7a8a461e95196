// Which calling tools the library serves, and how: verification and who writes the flash.
#pragma once
#include <stdint.h>

namespace flash {

struct CallerPolicy {
  uint16_t id;                // the low 16 bits of TELM_caller_id (rows of kCallerPolicies)
  bool acceptedByCheck;       // the check call runs for this tool
  bool verifiesInCheck;       // the firmware verifies the capsule in the check call
  bool updateVerifiesMode4;   // the update call's verification runs as for a local write
  bool libraryWrites;         // after the verification the library writes the flash itself
};

// Tools named by their full id; the id's high byte decides for all others. The flash tool
// words its refusals from these rows, so they say what the library does.
inline constexpr uint32_t kCallerPolicyCount = 5;
extern const CallerPolicy kCallerPolicies[kCallerPolicyCount];
// Any other id whose high byte is kWritingTool's (0x01): a tool that lets the library write.
extern const CallerPolicy kWritingTool;
// Everything else, the initial 0xFFFF included.
extern const CallerPolicy kUnknownTool;

// The policy for a caller id (all 32 bits of TELM_caller_id; only the low 16 count).
const CallerPolicy &PolicyFor(uint32_t callerId);

}  // namespace flash
