#include "tools/tarnfeld-flash/flash_unwritten.h"

#include <algorithm>

#include "flash/flash_plan.h"
#include "tarnfeld/flash_library.h"

namespace tools {

namespace {

std::optional<UnwrittenChanges> ChangesOutsideWrittenAreas(const uint8_t *image,
                                                           const uint8_t *installed, uint32_t size,
                                                           uint32_t flags) {
  std::optional<UnwrittenChanges> changes;
  auto compare = [&](uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to && i < size; ++i) {
      if (image[i] == installed[i]) continue;
      if (!changes) changes = UnwrittenChanges{i, 0, 0, flags};
      ++changes->bytes;
    }
  };
  uint32_t next = 0;  // the first byte past the last area
  for (const auto &[offset, length] : AreasAnUpdateWrites(flags)) {
    compare(next, offset);
    next = std::max(next, offset + length);
  }
  compare(next, size);
  return changes;
}

}  // namespace

std::vector<std::pair<uint32_t, uint32_t>> AreasAnUpdateWrites(uint32_t flags) {
  std::vector<std::pair<uint32_t, uint32_t>> areas;
  auto add = [&](const flash::FlashRange &range) {
    if (range.length) areas.emplace_back(range.offset, range.length);
  };
  // The NVRAM erase pass and the "BSA_" area lie inside areas the same flags write.
  for (const flash::CountedArea &area : flash::kCountedAreas)
    if (flash::AreaWrittenWith(area.condition, flags))
      for (uint32_t i = 0; i < area.partCount; ++i) add(area.parts[i]);
  // The record block is written from the image only when asked; otherwise the record store
  // in it is merged with the installed one.
  if (flash::AreaWrittenWith(flash::AreaCondition::RecordBlock, flags)) add(flash::kRecordBlock);
  if (flash::AreaWrittenWith(flash::AreaCondition::RecordStore, flags)) add(flash::kRecordStore);
  std::sort(areas.begin(), areas.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto &[offset, length] : areas) {
    if (!merged.empty() && offset <= merged.back().first + merged.back().second) {
      const uint32_t end = std::max(merged.back().first + merged.back().second, offset + length);
      merged.back().second = end - merged.back().first;
    } else {
      merged.emplace_back(offset, length);
    }
  }
  return merged;
}

std::optional<UnwrittenChanges> FindUnwrittenChanges(const uint8_t *image, const uint8_t *installed,
                                                     uint32_t size, uint32_t flags) {
  std::optional<UnwrittenChanges> changes =
      ChangesOutsideWrittenAreas(image, installed, size, flags);
  // What the same update would leave unwritten as a full one is the capsule's own matter;
  // the rest is in areas the partial update leaves out.
  if (changes && (flags & UPDATE_FLAG_PARTIAL) != 0) {
    const auto everything =
        ChangesOutsideWrittenAreas(image, installed, size, flags & ~UPDATE_FLAG_PARTIAL);
    changes->skippedByFlags = changes->bytes - (everything ? everything->bytes : 0);
  }
  return changes;
}

}  // namespace tools
