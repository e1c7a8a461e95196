/*
 * Gathers the ranges of the flash plan into a sorted list without overlaps, then compares two
 * images byte by byte in the gaps between those ranges. The gap walk depends on that order. Only
 * memory is read here, never the flash.
 */
#include "tools/flash_unwritten.h"

#include <algorithm>

#include "flash/flash_plan.h"

namespace tools {

std::vector<std::pair<uint32_t, uint32_t>> AreasAnUpdateWrites() {
  std::vector<std::pair<uint32_t, uint32_t>> areas;
  auto add = [&](const flash::FlashRange &range) {
    if (range.length) areas.emplace_back(range.offset, range.length);
  };
  for (const flash::CountedArea &area : flash::kCountedAreas)
    for (uint32_t i = 0; i < area.partCount; ++i) add(area.parts[i]);
  for (const flash::FlashRange &half : flash::kNvramErase) add(half);
  add(flash::kRecordBlock);
  add(flash::kRecordStore);
  add(flash::kBsaArea);
  std::sort(areas.begin(), areas.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto &[offset, length] : areas) {
    // Ranges that touch are joined like ones that overlap: (0, 16) and (16, 16) become (0, 32).
    if (!merged.empty() && offset <= merged.back().first + merged.back().second) {
      // The larger end wins, so a nested range cannot shorten its predecessor: (0, 32) then (8, 4)
      // stays (0, 32).
      const uint32_t end = std::max(merged.back().first + merged.back().second, offset + length);
      merged.back().second = end - merged.back().first;
    } else {
      merged.emplace_back(offset, length);
    }
  }
  return merged;
}

std::optional<UnwrittenChanges> FindUnwrittenChanges(const uint8_t *image, const uint8_t *installed,
                                                     uint32_t size) {
  std::optional<UnwrittenChanges> changes;
  auto compare = [&](uint32_t from, uint32_t to) {
    // The test against size stops the walk at the images' end when an area begins beyond it.
    for (uint32_t i = from; i < to && i < size; ++i) {
      if (image[i] == installed[i]) continue;
      // Gaps are visited in ascending order, so the first difference met is the lowest.
      if (!changes) changes = UnwrittenChanges{i, 0};
      ++changes->bytes;
    }
  };
  uint32_t next = 0;  // the first byte past the last area
  for (const auto &[offset, length] : AreasAnUpdateWrites()) {
    compare(next, offset);
    next = std::max(next, offset + length);
  }
  compare(next, size);
  return changes;
}

}  // namespace tools
