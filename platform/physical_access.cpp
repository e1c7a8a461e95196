#include "platform/physical_access.h"

#include "platform/debug_trace.h"
#include "platform/driver_access.h"

namespace platform {

uint8_t IGD_OR_OGD = 0;

namespace {

constexpr uint32_t kPageMask = kPageSize - 1;

template <class T>
uint32_t ReadPhys(uint32_t address, T *value) {
  uint32_t offset = address & kPageMask;
  // A 4-byte access at offset 0xFFC ends exactly at the page end and passes; at 0xFFD it would
  // reach 0x1001 and is refused.
  if (offset + sizeof(T) > kPageSize) return kAccessInvalidParameter;
  void *handle;
  uint8_t *page = MapPhysical(address & ~kPageMask, kPageSize, &handle);
  if (page == nullptr) return kAccessInvalidParameter;
  *value = *reinterpret_cast<volatile T *>(page + offset);
  UnmapPhysical(handle, page);
  return kAccessSuccess;
}

template <class T>
uint32_t WritePhys(uint32_t address, T value) {
  uint32_t offset = address & kPageMask;
  if (offset + sizeof(T) > kPageSize) return kAccessInvalidParameter;
  void *handle;
  uint8_t *page = MapPhysical(address & ~kPageMask, kPageSize, &handle);
  if (page == nullptr) return kAccessInvalidParameter;
  *reinterpret_cast<volatile T *>(page + offset) = value;
  UnmapPhysical(handle, page);
  return kAccessSuccess;
}

}  // namespace

uint32_t ReadPhys8(uint32_t address, uint8_t *value) { return ReadPhys(address, value); }
uint32_t ReadPhys16(uint32_t address, uint16_t *value) { return ReadPhys(address, value); }
uint32_t ReadPhys32(uint32_t address, uint32_t *value) { return ReadPhys(address, value); }
uint32_t WritePhys8(uint32_t address, uint8_t value) { return WritePhys(address, value); }
uint32_t WritePhys16(uint32_t address, uint16_t value) { return WritePhys(address, value); }
uint32_t WritePhys32(uint32_t address, uint32_t value) { return WritePhys(address, value); }

// The offset is OR-ed in unmasked, so it must stay below 0x1000 or it alters the function and
// device bits.
uint32_t PciRead8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint8_t *value) {
  return ReadPhys8(PciConfigAddress(bus, device, function, offset), value);
}
uint32_t PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                   uint16_t *value) {
  return ReadPhys16(PciConfigAddress(bus, device, function, offset), value);
}
uint32_t PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                   uint32_t *value) {
  return ReadPhys32(PciConfigAddress(bus, device, function, offset), value);
}
uint32_t PciWrite8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint8_t value) {
  return WritePhys8(PciConfigAddress(bus, device, function, offset), value);
}
uint32_t PciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                    uint16_t value) {
  return WritePhys16(PciConfigAddress(bus, device, function, offset), value);
}
uint32_t PciWrite32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                    uint32_t value) {
  return WritePhys32(PciConfigAddress(bus, device, function, offset), value);
}

void ReadIgdVendorId(uint16_t *vendorId) {
  PciRead16(0, 2, 0, 0, vendorId);
  platform::DebugTrace("IGD Present = 0x%x.\n", static_cast<uint32_t>(*vendorId));
}

void ReadIgdOrOgd(uint8_t *answer) {
  uint32_t reg50 = 0;
  uint32_t reg54 = 0;
  if (PciRead32(0, 0, 0, 0x50, &reg50) != kAccessSuccess) reg50 = 0;
  platform::DebugTrace("Reg50 = 0x%x.\n", reg50);
  if (PciRead32(0, 0, 0, 0x54, &reg54) != kAccessSuccess) reg54 = 0;
  platform::DebugTrace("Reg54 = 0x%x.\n", reg54);
  *answer = ((reg50 & 0x2) == 0 && (reg54 & 0x10) != 0) ? 1 : 0;
}

}  // namespace platform
