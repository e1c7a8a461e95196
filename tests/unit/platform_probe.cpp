// A test-only shared library holding its own copy of the plug-in's platform and firmware
// services (ACPI locator, physical and PCI access, delay, BIOS mailbox, Global Lock), so that
// each test loads them fresh, with the library state zeroed as at the plug-in's load.
// Only the Probe_ functions are exported; every call inside binds to the probe's own copy.
#include <stdint.h>

#include "firmware/bios_mailbox.h"
#include "firmware/global_lock.h"
#include "platform/acpi_locator.h"
#include "platform/delay.h"
#include "platform/physical_access.h"

// The fixture looks these functions up by literal name, and C linkage keeps the names unmangled,
// so renaming one here also means changing its string in Load().
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

// Arguments and result pass through unchanged, as in the other one-line wrappers here.
PROBE_EXPORT uint32_t Probe_FindAcpiTable(uint32_t signature) {
  return platform::FindAcpiTable(signature);
}
PROBE_EXPORT int Probe_CopyAcpiTable(uint32_t signature, void *buffer, uint32_t size) {
  return platform::CopyAcpiTable(signature, buffer, size);
}
PROBE_EXPORT uint16_t Probe_GetPm1aEventBlock() { return platform::GetPm1aEventBlock(); }
PROBE_EXPORT const uint8_t *Probe_FadtBuffer() { return platform::g_fadtBuffer; }

PROBE_EXPORT uint32_t Probe_LocateBiosMailbox() { return firmware::LocateBiosMailbox(); }
PROBE_EXPORT uint32_t Probe_ReadFirmwareVariable(const uint16_t *name, const uint8_t *guid,
                                                 uint32_t offset, uint32_t size) {
  return firmware::ReadFirmwareVariable(name, guid, offset, size);
}
// No status comes back, so a test can judge the write only by its effects on the board.
PROBE_EXPORT void Probe_WriteFirmwareVariable(const uint16_t *name, const uint8_t *guid,
                                              uint32_t offset, uint32_t size, uint32_t value) {
  firmware::WriteFirmwareVariable(name, guid, offset, size, value);
}

PROBE_EXPORT int Probe_AcquireGlobalLock(uint32_t attempts) {
  return firmware::AcquireGlobalLock(attempts);
}
PROBE_EXPORT void Probe_ReleaseGlobalLock() { firmware::ReleaseGlobalLock(); }

// width 1, 2 or 4; the value travels in a 32-bit word.
PROBE_EXPORT uint32_t Probe_ReadPhys(uint32_t address, uint32_t width, uint32_t *value) {
  // A width other than 1, 2 or 4 leaves this status in place: width 3 returns it with no access
  // made and *value untouched.
  uint32_t status = platform::kAccessInvalidParameter;
  if (width == 1) {
    // Seeded with the caller's low byte, so when a failed read leaves v alone, the merge below
    // puts the same byte back and the whole word survives.
    uint8_t v = static_cast<uint8_t>(*value);
    status = platform::ReadPhys8(address, &v);
    *value = (*value & ~0xFFu) | v;
  } else if (width == 2) {
    // Only the low half is replaced: a word of 0xA5A50000 that reads 0x1122 becomes 0xA5A51122.
    // Callers who want the bare value must zero the word first.
    uint16_t v = static_cast<uint16_t>(*value);
    status = platform::ReadPhys16(address, &v);
    *value = (*value & ~0xFFFFu) | v;
  } else if (width == 4) {
    // The full width needs no merge, so the caller's word goes straight to the service.
    status = platform::ReadPhys32(address, value);
  }
  return status;
}
PROBE_EXPORT uint32_t Probe_WritePhys(uint32_t address, uint32_t width, uint32_t value) {
  // The casts drop the upper bits instead of rejecting them: 0x177 at width 1 writes 0x77.
  if (width == 1) return platform::WritePhys8(address, static_cast<uint8_t>(value));
  if (width == 2) return platform::WritePhys16(address, static_cast<uint16_t>(value));
  if (width == 4) return platform::WritePhys32(address, value);
  return platform::kAccessInvalidParameter;
}
PROBE_EXPORT uint32_t Probe_PciRead(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                                    uint32_t width, uint32_t *value) {
  // Follows the same scheme as Probe_ReadPhys: unknown widths are refused, and narrow reads are
  // seeded from the caller's word and merged back into it.
  uint32_t status = platform::kAccessInvalidParameter;
  if (width == 1) {
    uint8_t v = static_cast<uint8_t>(*value);
    status = platform::PciRead8(bus, device, function, offset, &v);
    *value = (*value & ~0xFFu) | v;
  } else if (width == 2) {
    uint16_t v = static_cast<uint16_t>(*value);
    status = platform::PciRead16(bus, device, function, offset, &v);
    *value = (*value & ~0xFFFFu) | v;
  } else if (width == 4) {
    status = platform::PciRead32(bus, device, function, offset, value);
  }
  return status;
}
PROBE_EXPORT uint32_t Probe_PciWrite(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                                     uint32_t width, uint32_t value) {
  if (width == 1)
    return platform::PciWrite8(bus, device, function, offset, static_cast<uint8_t>(value));
  if (width == 2)
    return platform::PciWrite16(bus, device, function, offset, static_cast<uint16_t>(value));
  if (width == 4) return platform::PciWrite32(bus, device, function, offset, value);
  return platform::kAccessInvalidParameter;
}
PROBE_EXPORT uint32_t Probe_PciConfigAddress(uint8_t bus, uint8_t device, uint8_t function,
                                             uint16_t offset) {
  // Exposes the address calculation, so it can be checked apart from a real access.
  return platform::PciConfigAddress(bus, device, function, offset);
}
// There is no status here, so a caller can recognise a failed read only by a value it stored
// beforehand.
PROBE_EXPORT void Probe_ReadIgdVendorId(uint16_t *vendorId) { platform::ReadIgdVendorId(vendorId); }
PROBE_EXPORT void Probe_ReadIgdOrOgd(uint8_t *answer) { platform::ReadIgdOrOgd(answer); }
// Gives the address and not the value, so that a test can inspect the variable at load and also
// pass it to Probe_ReadIgdOrOgd as the output. The pointer dies with the library.
PROBE_EXPORT uint8_t *Probe_IgdOrOgd() { return &platform::IGD_OR_OGD; }
PROBE_EXPORT void Probe_DelayMilliseconds(uint32_t milliseconds) {
  platform::DelayMilliseconds(milliseconds);
}
