// Contents shared by every board of a process: built once, never changed afterwards. A region
// seeded from one is a copy-on-write view of it, so a fresh board copies nothing.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

// Backing objects and views come in whole pages.
inline constexpr uint64_t kPage = 4096;
inline constexpr uint64_t RoundUp(uint64_t v) { return (v + kPage - 1) & ~(kPage - 1); }

class RegionImage {
 public:
  // The bytes, padded with `padding` to whole pages.
  explicit RegionImage(const std::vector<uint8_t> &bytes, uint8_t padding = 0);
  // `size` bytes of one value.
  RegionImage(uint64_t size, uint8_t value);
  RegionImage(const RegionImage &) = delete;
  RegionImage &operator=(const RegionImage &) = delete;

  uint64_t Size() const { return size_; }  // whole pages
  const uint8_t *Bytes() const { return bytes_; }
  int Fd() const { return fd_; }  // the sealed backing object (-1 off Linux)

 private:
  void Create(uint64_t size);
  void Seal();
  uint64_t size_ = 0;
  const uint8_t *bytes_ = nullptr;
  int fd_ = -1;
};

}  // namespace sim
