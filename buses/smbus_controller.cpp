#include "buses/smbus_controller.h"

#include "platform/delay.h"
#include "platform/device_lock.h"
#include "platform/driver_access.h"
#include "platform/memory_helpers.h"

namespace buses {

// kind, reads, protocol, bytes
constexpr SmbusKind SmbusKindTable[kSmbusKindCount] = {
    {SMB_READ_BYTE_DATA, true, SmbusController::kProtocolByteData, 1},
    {SMB_WRITE_BYTE_DATA, false, SmbusController::kProtocolByteData, 1},
};

namespace SmbusController {

// The values the controller's registers take, whatever the names they are built from.
static_assert(kIoBaseRegisterOffset == 0xFC020);
static_assert(kStatusClearAll == 0xBF && kStatusRelease == 0x40);
static_assert(kCompletionWaitMask == 0x9E && kErrorMask == 0x1C && kClosingWaitMask == 0x1E);

uint16_t SmbusIoBase = 0;

namespace {

using platform::ReadPortByte;
using platform::WritePortByte;

// The controller's registers are shared by every host thread: one transaction at a time.
// The hardware semaphore arbitrates against the firmware only.
platform::DeviceLock g_smbusLock;

uint8_t ReadRegister(uint16_t base, uint16_t offset) {
  return ReadPortByte(static_cast<uint16_t>(base + offset));
}
void WriteRegister(uint16_t base, uint16_t offset, uint8_t value) {
  WritePortByte(static_cast<uint16_t>(base + offset), value);
}

// A read that finds the semaphore clear has taken it. After the last attempt the
// transaction goes on without it.
void Claim(uint16_t base) {
  for (uint32_t attempt = 0; attempt < kClaimAttempts; ++attempt) {
    if ((ReadRegister(base, kHostStatus) & kStatusInUse) == 0) break;
    platform::DelayMilliseconds(1);
  }
  (void)ReadRegister(base, kHostStatus);
  WriteRegister(base, kHostStatus, kStatusClearAll);
}

uint32_t WaitForCompletion(uint16_t base) {
  uint8_t status = 0;
  for (uint32_t poll = 0; poll < kCompletionPolls; ++poll) {
    (void)ReadPortByte(kDelayPort);
    status = ReadRegister(base, kHostStatus);
    if ((status & kCompletionWaitMask) != 0) break;
  }
  if ((status & kStatusCompletion) == 0) return kSmbusDeviceError;
  return (status & kErrorMask) != 0 ? kSmbusDeviceError : kSmbusSuccess;
}

// Runs after every started transaction, failed ones too, so the semaphore is always freed.
void CloseAndRelease(uint16_t base) {
  for (uint32_t poll = 0; poll < kClosingPolls; ++poll)
    if ((ReadRegister(base, kHostStatus) & kClosingWaitMask) != 0) break;
  WriteRegister(base, kHostStatus, kStatusClearAll);
  uint8_t aux = ReadRegister(base, kAuxiliaryControl);
  WriteRegister(base, kAuxiliaryControl, static_cast<uint8_t>(aux & ~kAuxPacketErrorCode));
  WriteRegister(base, kHostStatus, kStatusRelease);
}

// The base, found now while it is still unknown.
uint16_t IoBase() {
  uint16_t base = platform::LoadRelaxed(SmbusIoBase);
  if (base == 0) {
    base = FindSmbusIoBase();
    if (base != 0) platform::StoreRelaxed(SmbusIoBase, base);
  }
  return base;
}

}  // namespace

uint16_t FindSmbusIoBase() {
  void *handle;
  uint8_t *window = platform::MapPhysical(kPciBus0Base, kPciBus0Size, &handle);
  if (window == nullptr) return 0;
  uint16_t word = platform::LoadLe16(window + kIoBaseRegisterOffset);
  platform::UnmapPhysical(handle, window);
  // A hidden or absent function reads all ones; its "base" would drive an unrelated port.
  if (word == kAbsentFunctionWord) return 0;
  return static_cast<uint16_t>(word & kIoBaseMask);
}

uint32_t SmbusExecute(uint16_t base, uint8_t device, uint8_t command, uint8_t kind,
                      uint8_t byteCount, uint8_t *buffer) {
  for (const SmbusKind &row : SmbusKindTable) {
    if (row.kind != kind) continue;
    if (buffer == nullptr || byteCount < row.count) return kSmbusInvalidParameter;
    uint8_t address = static_cast<uint8_t>(((device & 0x7F) << 1) | (row.read ? 1 : 0));
    return SmbusTransact(base, address, command, row.protocol, row.count, buffer);
  }
  return kSmbusUnknownKind;
}

uint32_t SmbusTransact(uint16_t base, uint8_t addressByte, uint8_t command, uint8_t protocol,
                       uint8_t count, uint8_t *buffer) {
  if (base == 0) return kSmbusDeviceError;  // no controller: no port is touched
  bool reads = (addressByte & 1) != 0;
  platform::DeviceLockGuard guard(g_smbusLock);
  Claim(base);
  WriteRegister(base, kHostCommand, command);
  WriteRegister(base, kTransmitAddress, addressByte);
  if (!reads && count > 0) WriteRegister(base, kHostData0, buffer[0]);
  WriteRegister(base, kHostControl, protocol);
  WriteRegister(base, kHostControl, static_cast<uint8_t>(protocol | kControlStart));
  uint32_t result = WaitForCompletion(base);
  // The data register is read only after a successful completion.
  if (result == kSmbusSuccess && reads && count > 0) buffer[0] = ReadRegister(base, kHostData0);
  CloseAndRelease(base);
  return result;
}

}  // namespace SmbusController

uint32_t SmbusReadByte(uint8_t device, uint8_t reg) {
  uint8_t byte = 0;
  uint32_t status = SmbusController::SmbusExecute(SmbusController::IoBase(), device, reg,
                                                  SMB_READ_BYTE_DATA, 1, &byte);
  return (status & 0xFFFFFF00u) | byte;
}

uint32_t SmbusWriteByte(uint8_t device, uint8_t reg, uint8_t value) {
  return SmbusController::SmbusExecute(SmbusController::IoBase(), device, reg, SMB_WRITE_BYTE_DATA,
                                       1, &value);
}

}  // namespace buses
