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
  board_.memory.AddRegion(kBase, kSize, "spi-flash");
  Install(DefaultFlashImage());
}

uint8_t *SpiFlash::Data() { return board_.memory.At(kBase, kSize); }

const uint8_t *SpiFlash::Data() const { return board_.memory.At(kBase, kSize); }

std::vector<uint8_t> SpiFlash::Contents() const { return std::vector<uint8_t>(Data(), Data() + kSize); }

void SpiFlash::Install(const std::vector<uint8_t> &image) {
  if (image.size() != kSize) throw std::invalid_argument("a flash image is 16 MiB");
  std::memcpy(Data(), image.data(), kSize);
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
