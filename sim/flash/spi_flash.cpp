#include "sim/flash/spi_flash.h"

#include <cstring>
#include <stdexcept>

#include "sim/board.h"
#include "sim/flash/default_image.h"

namespace sim {
namespace {

bool InFlash(uint32_t offset, uint32_t length) {
  return offset <= SpiFlash::kSize && length <= SpiFlash::kSize - offset;
}

}  // namespace

SpiFlash::SpiFlash(Board &board) : board_(board) {
  board_.memory.AddRegion(kBase, kSize, "spi-flash", DefaultFlashRegionImage());
}

uint8_t *SpiFlash::Data() { return board_.memory.At(kBase, kSize); }

const uint8_t *SpiFlash::Data() const { return board_.memory.At(kBase, kSize); }

std::vector<uint8_t> SpiFlash::Contents() const {
  return std::vector<uint8_t>(Data(), Data() + kSize);
}

void SpiFlash::Install(const std::vector<uint8_t> &image) {
  if (image.size() != kSize) throw std::invalid_argument("a flash image is 16 MiB");
  // Page by page, only where the contents differ: the flash is a copy-on-write view, and a
  // page written with what it already holds would be copied for nothing.
  constexpr uint32_t kPage = 4096;
  uint8_t *flash = Data();
  for (uint32_t at = 0; at < kSize; at += kPage)
    if (std::memcmp(flash + at, image.data() + at, kPage) != 0)
      std::memcpy(flash + at, image.data() + at, kPage);
}

bool SpiFlash::Erase(uint32_t offset, uint32_t length) {
  if (!InFlash(offset, length)) return false;
  std::memset(Data() + offset, 0xFF, length);
  return true;
}

bool SpiFlash::Write(uint32_t offset, const uint8_t *data, uint32_t length) {
  if (!InFlash(offset, length)) return false;
  std::memcpy(Data() + offset, data, length);
  return true;
}

}  // namespace sim
