/*
 * Fills a PhysBuffer in two steps, first naming the block (allocated here or owned by the
 * firmware), then mapping it, and one release call undoes whichever steps were done.
 */
#include "flash/phys_buffer.h"

#include "platform/driver_access.h"
#include "platform/ferrox.h"

namespace flash {

bool AllocateBuffer(PhysBuffer &buffer, uint32_t size) {
  uint64_t handle = 0;
  uint64_t physical = AllocatePhysMemory(size, &handle);
  if (physical == 0) return false;
  buffer.physical = physical;
  buffer.allocation = handle;
  buffer.allocated = true;
  buffer.size = size;
  return true;
}

void UseFirmwareBuffer(PhysBuffer &buffer, uint64_t physical, uint32_t size) {
  buffer.physical = physical;
  buffer.allocation = 0;
  buffer.allocated = false;
  buffer.size = size;
}

bool MapBuffer(PhysBuffer &buffer) {
  buffer.linear = platform::MapPhysical(buffer.physical, buffer.size, &buffer.mapping);
  return buffer.linear != nullptr;
}

void ReleaseBuffer(PhysBuffer &buffer) {
  // The mapping goes first, while the block behind it still exists.
  if (buffer.linear != nullptr) platform::UnmapPhysical(buffer.mapping, buffer.linear);
  if (buffer.allocated) FreePhysMemory(buffer.allocation);
  // Emptying the record makes a second release do nothing.
  buffer = PhysBuffer{};
}

}  // namespace flash
