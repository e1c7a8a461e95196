/*
 * Hands out page-rounded blocks of one fixed pool by first fit and keeps the live ones in a map by
 * handle. Install must come before Allocate, which otherwise returns 0.
 */
#include "sim/phys_allocator.h"

namespace sim {

void PhysAllocator::Install(PhysicalMemory &memory) {
  memory_ = &memory;
  memory.AddRegion(kPoolBase, kPoolSize, "ram-pool").traffic = true;
}

uint64_t PhysAllocator::Allocate(uint32_t size, uint64_t &handle) {
  // Counted before any check, so failed attempts also advance the number that an injected fault
  // waits for.
  ++attempts_;
  if ((failNumber_ && *failNumber_ == attempts_) || size == 0 || memory_ == nullptr) return 0;
  // Widened to 64 bits before rounding, so a size near 4 GiB cannot wrap; 0x1001 becomes 0x2000.
  uint64_t need = (static_cast<uint64_t>(size) + 0xFFF) & ~uint64_t{0xFFF};
  // First fit between the live blocks, which the map keeps in handle order;
  // collect them by address.
  std::map<uint64_t, uint64_t> used;  // physical -> end
  for (const auto &[h, b] : live_)
    used[b.physical] = b.physical + ((static_cast<uint64_t>(b.size) + 0xFFF) & ~uint64_t{0xFFF});
  uint64_t candidate = kPoolBase;
  for (const auto &[start, end] : used) {
    // The gap before this block is large enough. With blocks at 0x20000000-0x20002000 and
    // 0x20003000-0x20004000, a need of 0x1000 gets 0x20002000 and one of 0x2000 gets 0x20004000.
    if (candidate + need <= start) break;
    if (end > candidate) candidate = end;
  }
  if (candidate + need > kPoolBase + kPoolSize) return 0;
  memory_->Fill(candidate, 0, need);
  Block block{nextHandle_++, candidate, size};
  live_[block.handle] = block;
  handle = block.handle;
  return candidate;
}

bool PhysAllocator::Free(uint64_t handle) { return live_.erase(handle) == 1; }

void PhysAllocator::Reset() {
  memory_ = nullptr;
  live_.clear();
  nextHandle_ = 0x5000;
  attempts_ = 0;
  failNumber_.reset();
}

}  // namespace sim
