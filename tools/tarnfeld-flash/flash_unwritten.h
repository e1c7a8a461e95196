// Where a capsule's image differs from the installed firmware outside every area an update
// writes: bytes an update leaves as they are installed, though the capsule changes them.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tools {

// (offset, length) of the flash that an update with this flags word (as the library takes it)
// writes or erases, merged and in offset order, from the library's own flash plan.
std::vector<std::pair<uint32_t, uint32_t>> AreasAnUpdateWrites(uint32_t flags);

struct UnwrittenChanges {
  uint32_t firstOffset;  // the lowest differing byte
  uint32_t bytes;        // how many bytes differ outside those areas
  // Of those, how many a full update would write: UPDATE_FLAG_PARTIAL skips their areas.
  uint32_t skippedByFlags;
  uint32_t flags;
};

// Both images are `size` bytes; nothing when they agree outside the areas.
std::optional<UnwrittenChanges> FindUnwrittenChanges(const uint8_t *image, const uint8_t *installed,
                                                     uint32_t size, uint32_t flags);

}  // namespace tools
