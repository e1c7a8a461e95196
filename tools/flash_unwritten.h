// Where a capsule's image differs from the installed firmware outside every area an update
// writes: bytes an update leaves as they are installed, though the capsule changes them.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tools {

// (offset, length) of the flash that some update writes or erases, merged and in offset order,
// from the library's own flash plan.
std::vector<std::pair<uint32_t, uint32_t>> AreasAnUpdateWrites();

struct UnwrittenChanges {
  uint32_t firstOffset;  // the lowest differing byte
  uint32_t bytes;        // how many bytes differ outside those areas
};

// Both images are `size` bytes; nothing when they agree outside the areas.
std::optional<UnwrittenChanges> FindUnwrittenChanges(const uint8_t *image, const uint8_t *installed,
                                                     uint32_t size);

}  // namespace tools
