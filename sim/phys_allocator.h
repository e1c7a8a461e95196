// Physically contiguous allocations from a RAM pool, with a ledger and allocation faults.
#pragma once
#include <cstdint>
#include <map>
#include <optional>

#include "sim/physical_memory.h"

namespace sim {

class PhysAllocator {
 public:
  struct Block {
    uint64_t handle;
    uint64_t physical;
    uint32_t size;
  };

  static constexpr uint64_t kPoolBase = 0x20000000;
  static constexpr uint64_t kPoolSize = 0x04000000;  // 64 MiB

  // Adds the pool's region to memory; call once per board.
  void Install(PhysicalMemory &memory);
  // 0 on failure (fault, size 0, pool exhausted). Blocks are page-aligned and zeroed.
  uint64_t Allocate(uint32_t size, uint64_t &handle);
  bool Free(uint64_t handle);
  const std::map<uint64_t, Block> &Live() const { return live_; }
  uint64_t AllocationsMade() const { return attempts_; }

  void FailAllocationNumber(uint64_t n) { failNumber_ = attempts_ + n; }
  void ClearFaults() { failNumber_.reset(); }
  void Reset();

 private:
  PhysicalMemory *memory_ = nullptr;
  std::map<uint64_t, Block> live_;
  uint64_t nextHandle_ = 0x5000;
  uint64_t attempts_ = 0;
  std::optional<uint64_t> failNumber_;
};

}  // namespace sim
