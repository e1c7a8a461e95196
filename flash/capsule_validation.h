// Decides whether a capsule may be flashed on this board: header, secure load, verification, installed firmware.
#pragma once
#include <stdint.h>

#include "tarnfeld/flash_library.h"

namespace flash {

inline constexpr uint32_t kCapsuleSize = TELM_CAPSULE_SIZE;

struct Validation {
  uint32_t result;        // 0 when the capsule passed every test that ran
  uint8_t *image;         // the 16 MiB flash image inside the capsule, when result is 0
  bool writingFollows;    // the library goes on to write (or, in a check call, to count)
};

// Runs inside flash_setup/flash_teardown; flags is the call's flags word.
Validation ValidateCapsule(uint8_t *capsule, uint32_t flags, uint32_t callerId);

}  // namespace flash
