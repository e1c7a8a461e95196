// The firmware's "$BOOTEFI$" identity block and the tests the library makes of the installed one;
// the flash tool links the same code to say what the library would make of a firmware it installs.
#pragma once
#include <stdint.h>

namespace flash {

inline constexpr uint32_t kBootBlockSize = 0x6F;  // through the project code
inline constexpr uint32_t kBootBlockVersionOffset = 0x0B;
// An installed block whose version byte is above this is refused as outdated (unless
// UPDATE_FLAG_NO_BOARD_CHECK): the library updates no firmware newer than it knows.
inline constexpr uint8_t kLatestBootBlockVersion = 1;

// 0 when the block's project code, model and customer (tested in that order) are this build's;
// else RESULT_WRONG_PROJECT, RESULT_WRONG_MODEL or RESULT_WRONG_CUSTOMER. `block` points at the
// marker and holds kBootBlockSize bytes.
uint32_t TestBootBlockIdentity(const uint8_t *block);

inline bool BootBlockOutdated(const uint8_t *block) {
  return block[kBootBlockVersionOffset] > kLatestBootBlockVersion;
}

}  // namespace flash
