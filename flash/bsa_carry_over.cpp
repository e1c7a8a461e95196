#include "flash/bsa_carry_over.h"

#include "flash/flash_plan.h"
#include "flash/flash_transport.h"
#include "platform/acpi_locator.h"
#include "platform/memory_helpers.h"

namespace flash {
namespace {

const uint16_t kBsaMarker[] = {'B', 'S', 'A', '_', 0};
constexpr uint32_t kBlockHeaderSize = 8;  // marker and 32-bit length

// Offset of the first marker within the area, or -1.
int32_t FindMarker(const uint8_t *area) {
  return platform::SearchPattern16(area, kBsaArea.length, kBsaMarker);
}

// The data length of the block at `at`, if the length word and all its data lie in the area.
bool BlockLength(const uint8_t *area, uint32_t at, uint32_t &length) {
  if (kBsaArea.length - at < kBlockHeaderSize) return false;
  length = platform::LoadLe32(area + at + 4);
  uint64_t end = static_cast<uint64_t>(at) + kBlockHeaderSize + length;
  return end <= kBsaArea.length;
}

}  // namespace

void CarryOverBsaBlock(uint8_t *image) {
  const uint8_t *installedArea = InstalledAt(kBsaArea.offset);
  uint8_t *imageArea = image + kBsaArea.offset;
  int32_t installedAt = FindMarker(installedArea);
  if (installedAt < 0) return;
  int32_t imageAt = FindMarker(imageArea);
  if (imageAt < 0) return;
  uint32_t installedLength = 0, imageLength = 0;
  bool installedFits = BlockLength(installedArea, static_cast<uint32_t>(installedAt), installedLength);
  bool imageFits = BlockLength(imageArea, static_cast<uint32_t>(imageAt), imageLength);
  if (!installedFits || !imageFits || installedLength != imageLength) return;
  platform::MemCopy(imageArea + imageAt + kBlockHeaderSize,
                    installedArea + installedAt + kBlockHeaderSize, installedLength);
}

}  // namespace flash
