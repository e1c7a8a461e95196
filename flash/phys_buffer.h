// A block of physical memory the library reaches through a mapping, named by the firmware or
// allocated here.
#pragma once
#include <stdint.h>

namespace flash {

struct PhysBuffer {
  uint64_t physical = 0;    // the full address, as MapPhysToLin takes it
  uint64_t allocation = 0;  // the AllocatePhysMemory handle, when allocated here
  bool allocated = false;
  void *mapping = nullptr;  // the MapPhysToLin handle
  uint8_t *linear = nullptr;
  uint32_t size = 0;

  // What the firmware is handed: the low 32 bits.
  uint32_t Low32() const { return static_cast<uint32_t>(physical); }
  uint32_t High32() const { return static_cast<uint32_t>(physical >> 32); }
};

// Takes a block of `size` bytes from AllocatePhysMemory; false on failure.
bool AllocateBuffer(PhysBuffer &buffer, uint32_t size);
// Names a block the firmware owns; nothing is allocated.
void UseFirmwareBuffer(PhysBuffer &buffer, uint64_t physical, uint32_t size);
// Maps the block named by physical and size; false on failure.
bool MapBuffer(PhysBuffer &buffer);
// Unmaps it if mapped and frees it if it was allocated here; the buffer is empty afterwards.
void ReleaseBuffer(PhysBuffer &buffer);

}  // namespace flash
