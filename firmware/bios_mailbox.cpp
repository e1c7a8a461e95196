#include "firmware/bios_mailbox.h"

#include "platform/acpi_locator.h"
#include "platform/device_lock.h"
#include "platform/driver_access.h"
#include "platform/memory_helpers.h"

namespace firmware {
namespace {

using platform::LoadLe32;

// The FADT is mapped for 127 bytes; the two fields read must lie inside that mapping.
constexpr uint32_t kFadtMapLength = 127;
constexpr uint32_t kFadtDsdtOffset = 40;
constexpr uint32_t kFadtSmiCommandOffset = 48;
static_assert(kFadtDsdtOffset + 4 <= kFadtMapLength, "DSDT field inside the FADT mapping");
static_assert(kFadtSmiCommandOffset + 4 <= kFadtMapLength, "SMI field inside the FADT mapping");
constexpr uint32_t kDsdtHeaderMapLength = 44;
// Name (RAMB, 0x...): the name, the DWord prefix byte, the 32-bit value.
constexpr uint32_t kNameValueOffset = 5;
constexpr uint32_t kNameDefinitionLength = kNameValueOffset + 4;

const uint16_t kMailboxName[] = {'R', 'A', 'M', 'B', 0};

// The request, the mailbox page and the cached addresses are shared by every host thread:
// one transaction (build, copy in, doorbell, copy back) at a time.
platform::DeviceLock g_mailboxLock;
uint32_t g_mailboxAddress = 0;
uint16_t g_smiCommandPort = 0;
MailboxRequest g_request;

// LocateBiosMailbox with the mailbox lock already held.
uint32_t LocateBiosMailboxLocked() {
  if (g_mailboxAddress != 0 && g_smiCommandPort != 0) return g_mailboxAddress;
  uint32_t fadtAddress = platform::FindAcpiTable(platform::kSignatureFacp);
  if (fadtAddress == 0) return kNoMailbox;

  void *handle;
  uint8_t *fadt = platform::MapPhysical(fadtAddress, kFadtMapLength, &handle);
  if (fadt == nullptr) return kNoMailbox;
  g_smiCommandPort = static_cast<uint16_t>(LoadLe32(fadt + kFadtSmiCommandOffset));
  uint32_t dsdtAddress = LoadLe32(fadt + kFadtDsdtOffset);
  platform::UnmapPhysical(handle, fadt);
  if (dsdtAddress == 0) return kNoMailbox;

  uint8_t *header = platform::MapPhysical(dsdtAddress, kDsdtHeaderMapLength, &handle);
  if (header == nullptr) return kNoMailbox;
  uint32_t dsdtLength = LoadLe32(header + 4);
  platform::UnmapPhysical(handle, header);
  // A table too short to hold one definition holds no mailbox (and is not mapped).
  if (dsdtLength < kNameDefinitionLength) return kNoMailbox;

  uint8_t *dsdt = platform::MapPhysical(dsdtAddress, dsdtLength, &handle);
  if (dsdt == nullptr) return kNoMailbox;
  uint32_t result = kNoMailbox;
  // The first occurrence wins; its value is read only when it lies inside the table.
  int32_t match = platform::SearchPattern16(dsdt, dsdtLength, kMailboxName);
  if (match >= 0 && static_cast<uint32_t>(match) <= dsdtLength - kNameDefinitionLength) {
    uint32_t address = LoadLe32(dsdt + match + kNameValueOffset);
    if (address != 0 && address != kNoMailbox) {
      g_mailboxAddress = address;
      result = address;
    }
  }
  platform::UnmapPhysical(handle, dsdt);
  return result;
}

void BuildRequest(const uint16_t *name, const uint8_t *vendorGuid, uint32_t fieldOffset,
                  uint32_t fieldSize, uint32_t fieldValue, uint32_t command) {
  g_request.fieldOffset = fieldOffset;
  g_request.fieldSize = fieldSize;
  g_request.fieldValue = fieldValue;
  g_request.command = command;
  platform::MemFill(g_request.vendorGuid, 0, sizeof g_request - 16);
  platform::MemCopy(g_request.vendorGuid, vendorGuid, sizeof g_request.vendorGuid);
  // The characters without the terminator; never more than the field holds.
  for (uint32_t i = 0; i < kMaxNameUnits && name[i] != 0; ++i) g_request.variableName[i] = name[i];
}

// Copies the request into (or back out of) the start of the mailbox; false when the
// mailbox cannot be found or mapped.
bool CopyRequest(bool intoMailbox) {
  uint32_t address = LocateBiosMailboxLocked();
  if (address == kNoMailbox) return false;
  void *handle;
  uint8_t *mailbox = platform::MapPhysical(address, kMailboxSize, &handle);
  if (mailbox == nullptr) return false;
  if (intoMailbox)
    platform::MemCopy(mailbox, &g_request, sizeof g_request);
  else
    platform::MemCopy(&g_request, mailbox, sizeof g_request);
  platform::UnmapPhysical(handle, mailbox);
  return true;
}

// Returns after the firmware has handled the SMI.
void RingDoorbell() {
  if (g_smiCommandPort != 0) platform::WritePortByte(g_smiCommandPort, kMailboxSmiValue);
}

}  // namespace

uint32_t LocateBiosMailbox() {
  platform::DeviceLockGuard guard(g_mailboxLock);
  return LocateBiosMailboxLocked();
}

uint32_t ReadFirmwareVariable(const uint16_t *name, const uint8_t *vendorGuid, uint32_t fieldOffset,
                              uint32_t fieldSize) {
  platform::DeviceLockGuard guard(g_mailboxLock);
  BuildRequest(name, vendorGuid, fieldOffset, fieldSize, 0, kCommandReadField);
  if (CopyRequest(true)) RingDoorbell();
  CopyRequest(false);
  return g_request.fieldValue;
}

void WriteFirmwareVariable(const uint16_t *name, const uint8_t *vendorGuid, uint32_t fieldOffset,
                           uint32_t fieldSize, uint32_t value) {
  platform::DeviceLockGuard guard(g_mailboxLock);
  BuildRequest(name, vendorGuid, fieldOffset, fieldSize, value, kCommandWriteField);
  if (CopyRequest(true)) RingDoorbell();
}

}  // namespace firmware
