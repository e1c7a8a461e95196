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

// The policy for a caller id (all 32 bits of TELM_caller_id; only the low 16 count).
const CallerPolicy &PolicyFor(uint32_t callerId);

}  // namespace flash
