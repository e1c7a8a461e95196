// Whether a firmware, once installed, would have the library refuse every later update: its
// identity block is what the library tests on the installed flash, with the library's own rules.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tools {

struct LockOut {
  uint32_t result;      // what the library would answer every later update
  std::string reason;   // the capsule's block, in words
};

// `image`: a 16 MiB flash image. Nothing when the library would take later updates (without
// UPDATE_FLAG_NO_BOARD_CHECK, which skips these tests and gets round every one of them).
std::optional<LockOut> LaterUpdatesRefused(const uint8_t *image);
// The usage error's text for an update refused before writing.
std::string LockOutRefusal(const LockOut &lockOut);

}  // namespace tools
