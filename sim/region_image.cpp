#include "sim/region_image.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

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
  // Sealed: nothing can change what every board's copy-on-write view starts from. The
  // future-write seal says so at once. F_SEAL_WRITE (kernels before 5.1 know no other) first
  // waits for every reference the kernel holds to the pages, and fails with EBUSY when one
  // outlasts its wait: page migration and compaction take such references for a moment, so
  // on a busy machine a board could fail to start. It is tried a few times.
  constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
  constexpr int kWriteSealAttempts = 5;
  int sealed = fcntl(fd_, F_ADD_SEALS, kSeals | F_SEAL_FUTURE_WRITE);
  for (int attempt = 0; sealed != 0 && attempt < kWriteSealAttempts; ++attempt)
    sealed = fcntl(fd_, F_ADD_SEALS, kSeals | F_SEAL_WRITE);
  if (sealed != 0)
    throw std::runtime_error(std::string("cannot seal a region image: ") + std::strerror(errno));
  void *ro = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
  if (ro == MAP_FAILED) throw std::runtime_error("cannot map a region image");
  bytes_ = static_cast<const uint8_t *>(ro);
#endif
}

}  // namespace sim
