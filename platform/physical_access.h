// Physical register access (map the 4 KiB page, one access, unmap), PCI configuration access
// through the fixed memory-mapped window, and the integrated-graphics presence questions.
// Part of the plug-in only.
#pragma once
#include <stdint.h>

namespace platform {

// Completion codes of the access operations.
inline constexpr uint32_t kAccessSuccess = 0;
inline constexpr uint32_t kAccessInvalidParameter = 0x80000002;  // the page cannot be mapped

inline constexpr uint32_t kPageSize = 4096;
// Memory-mapped PCI configuration space; fixed, never read from the firmware or chipset.
inline constexpr uint32_t kPciConfigBase = 0xC0000000;

// Physical address of a PCI configuration register: base | bus << 20 | device << 15 |
// function << 12 | offset.
constexpr uint32_t PciConfigAddress(uint8_t bus, uint8_t device, uint8_t function,
                                    uint16_t offset) {
  return kPciConfigBase | (static_cast<uint32_t>(bus) << 20) |
         (static_cast<uint32_t>(device) << 15) | (static_cast<uint32_t>(function) << 12) | offset;
}

// Each maps the page holding the address, makes one access of the given width and unmaps.
// On failure the caller's word is left untouched. An access that would cross the end of
// its page is refused (0x80000002) without mapping anything.
uint32_t ReadPhys8(uint32_t address, uint8_t *value);
uint32_t ReadPhys16(uint32_t address, uint16_t *value);
uint32_t ReadPhys32(uint32_t address, uint32_t *value);
uint32_t WritePhys8(uint32_t address, uint8_t value);
uint32_t WritePhys16(uint32_t address, uint16_t value);
uint32_t WritePhys32(uint32_t address, uint32_t value);

uint32_t PciRead8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint8_t *value);
uint32_t PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint16_t *value);
uint32_t PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t *value);
uint32_t PciWrite8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint8_t value);
uint32_t PciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint16_t value);
uint32_t PciWrite32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t value);

// 1 when the integrated graphics device is enabled and its VGA function is not disabled.
// Zero at load; written by the group 0x03 constructors through ReadIgdOrOgd.
extern uint8_t IGD_OR_OGD;

// Vendor id of PCI device 0:2.0 into the word (left as it was when the read fails); traces
// "IGD Present = 0x%x.\n". 0x8086 means the integrated graphics device is present.
void ReadIgdVendorId(uint16_t *vendorId);
// Stores 1 when host bridge word 0x50 has bit 1 clear and word 0x54 has bit 4 set, else 0.
void ReadIgdOrOgd(uint8_t *answer);

}  // namespace platform
