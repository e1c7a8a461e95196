/*
 * Builds a page-rounded block of bytes in three steps: Create sizes the backing, the constructor
 * fills it, and Seal makes it final. On Linux the backing is a sealed memory file with a read-only
 * mapping; elsewhere it is a heap array. The fill must come before Seal, since a sealed file
 * refuses writes.
 */
#include "sim/region_image.h"

#include <cstring>
#include <stdexcept>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace sim {

RegionImage::RegionImage(const std::vector<uint8_t> &bytes, uint8_t padding) {
  Create(RoundUp(bytes.size()));
#if defined(__linux__)
  // Written, not stored through a mapping: a page fault per page of a new object costs
  // more than the copy.
  size_t done = 0;
  // pwrite may take fewer bytes than asked, so the loop continues from what was written.
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) throw std::runtime_error("cannot fill a region image");
    done += static_cast<size_t>(n);
  }
  // For 5000 bytes the size is 8192, and the last 3192 get the padding value; ftruncate alone
  // would leave them zero.
  if (size_ > bytes.size()) {
    std::vector<uint8_t> pad(size_ - bytes.size(), padding);
    if (pwrite(fd_, pad.data(), pad.size(), static_cast<off_t>(bytes.size())) !=
        static_cast<ssize_t>(pad.size()))
      throw std::runtime_error("cannot fill a region image");
  }
#else
  auto *p = const_cast<uint8_t *>(bytes_);
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  std::memset(p + bytes.size(), padding, size_ - bytes.size());
#endif
  Seal();
}

// Rounds the size up first, so the value itself fills the last page and no padding is added.
RegionImage::RegionImage(uint64_t size, uint8_t value)
    : RegionImage(std::vector<uint8_t>(RoundUp(size), value)) {}

void RegionImage::Create(uint64_t size) {
  size_ = size;
#if defined(__linux__)
  // Without MFD_ALLOW_SEALING the seals added later would be refused.
  fd_ = memfd_create("region-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw std::runtime_error("cannot create a region image");
#else
  bytes_ = new uint8_t[size];
#endif
}

void RegionImage::Seal() {
#if defined(__linux__)
  // Sealed: nothing can change what every board's copy-on-write view starts from.
  if (fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    throw std::runtime_error("cannot seal a region image");
  void *ro = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
  if (ro == MAP_FAILED) throw std::runtime_error("cannot map a region image");
  bytes_ = static_cast<const uint8_t *>(ro);
#endif
}

}  // namespace sim
