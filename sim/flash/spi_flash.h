// The board's 16 MiB SPI flash: one backing array, mapped at 0xFF000000 (its last MiB is the top window).
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

class Board;

class SpiFlash {
 public:
  static constexpr uint64_t kBase = 0xFF000000;
  static constexpr uint32_t kSize = 0x01000000;

  // Adds the flash region and installs the default image.
  explicit SpiFlash(Board &board);

  uint8_t *Data();
  const uint8_t *Data() const;
  std::vector<uint8_t> Contents() const;
  // Replaces the whole installed image (must be kSize bytes).
  void Install(const std::vector<uint8_t> &image);

  // What the firmware's flash handler does; false when the range is not inside the flash.
  bool Erase(uint32_t offset, uint32_t length);
  bool Write(uint32_t offset, const uint8_t *data, uint32_t length);

 private:
  Board &board_;
};

}  // namespace sim
