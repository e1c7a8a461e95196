// The chipset's SMBus host controller (PCI device 0:31.4): byte-data transactions through its
// I/O registers, under the controller's in-use semaphore, with a 32-bit status.
//
// Locks: every transaction (claim to release) holds the controller's DeviceLock, so two host
// threads never interleave on the controller. The bus layer never takes the ACPI Global Lock;
// a caller that must keep several transactions together against the firmware takes it first
// (the load-line items do), and the DeviceLock is then taken inside it.
#pragma once
#include <stdint.h>

#include "platform/physical_access.h"

namespace buses {

// Transaction status, UEFI style.
inline constexpr uint32_t kSmbusSuccess = 0;
inline constexpr uint32_t kSmbusUnknownKind = 1;                // a kind outside the kind table
inline constexpr uint32_t kSmbusInvalidParameter = 0x80000002;  // no buffer or too short a one
// An error bit, no completion, or no controller.
inline constexpr uint32_t kSmbusDeviceError = 0x80000007;

// Transaction kinds of SmbusExecute.
inline constexpr uint8_t SMB_READ_BYTE_DATA = 4;
inline constexpr uint8_t SMB_WRITE_BYTE_DATA = 5;

// One row of the kind table: the address byte reads when `read`, the protocol written to the
// host control register, the data bytes moved.
struct SmbusKind {
  uint8_t kind;
  bool read;
  uint8_t protocol;
  uint8_t count;
};
inline constexpr uint32_t kSmbusKindCount = 2;
extern const SmbusKind SmbusKindTable[kSmbusKindCount];

namespace SmbusController {

// Where the controller's I/O base is read: word 0x20 of 0:31.4 in the PCI configuration
// window of bus 0, mapped whole.
inline constexpr uint32_t kPciBus0Base = platform::kPciConfigBase;
inline constexpr uint32_t kPciBus0Size = 0x100000;  // 32 devices x 8 functions x 4 KiB
inline constexpr uint32_t kIoBaseRegisterOffset =
    platform::PciConfigAddress(0, 31, 4, 0x20) - kPciBus0Base;
inline constexpr uint16_t kIoBaseMask = 0xFFF0;
// A configuration word of all ones is a hidden or absent function, not a controller.
inline constexpr uint16_t kAbsentFunctionWord = 0xFFFF;

// Registers, as offsets from the I/O base.
inline constexpr uint16_t kHostStatus = 0x00;
inline constexpr uint16_t kHostControl = 0x02;
inline constexpr uint16_t kHostCommand = 0x03;
inline constexpr uint16_t kTransmitAddress = 0x04;
inline constexpr uint16_t kHostData0 = 0x05;
inline constexpr uint16_t kAuxiliaryControl = 0x0D;

// Host status bits; writing 1 clears a bit.
inline constexpr uint8_t kStatusCompletion = 0x02;
inline constexpr uint8_t kStatusDeviceError = 0x04;
inline constexpr uint8_t kStatusBusError = 0x08;
inline constexpr uint8_t kStatusFailed = 0x10;
inline constexpr uint8_t kStatusInUse = 0x40;  // taken by a read that finds it clear
inline constexpr uint8_t kStatusByteDone = 0x80;
// Every bit but the semaphore.
inline constexpr uint8_t kStatusClearAll = static_cast<uint8_t>(~kStatusInUse);
inline constexpr uint8_t kStatusRelease = kStatusInUse;  // writing it frees the semaphore
// The bits that say a transaction failed.
inline constexpr uint8_t kErrorMask = kStatusDeviceError | kStatusBusError | kStatusFailed;
// The completion wait ends on any of these.
inline constexpr uint8_t kCompletionWaitMask = kStatusCompletion | kErrorMask | kStatusByteDone;
// The closing wait ends on any of these.
inline constexpr uint8_t kClosingWaitMask = kStatusCompletion | kErrorMask;
inline constexpr uint8_t kControlStart = 0x40;
inline constexpr uint8_t kAuxPacketErrorCode = 0x01;
inline constexpr uint8_t kProtocolByteData = 0x08;

// The delay port read ahead of every completion poll.
inline constexpr uint16_t kDelayPort = 0xED;

// Bounds of the waits: semaphore claims (1 ms apart; the transaction goes on without the
// semaphore after the last, so a stuck semaphore cannot lock the bus out for good),
// completion polls, closing polls.
inline constexpr uint32_t kClaimAttempts = 1000;
inline constexpr uint32_t kCompletionPolls = 0x6000;
inline constexpr uint32_t kClosingPolls = 16383;

// The controller's I/O base, 0 until found; kept once found (a failed search is repeated by
// the next transaction). Read and written with relaxed atomics.
extern uint16_t SmbusIoBase;

// Reads the I/O base from the PCI configuration window: 0 when the window cannot be mapped
// or the function is hidden or absent.
uint16_t FindSmbusIoBase();

// The common road of the byte operations: kinds of the kind table run SmbusTransact with the
// kind's address byte, protocol and count; any other kind returns kSmbusUnknownKind without
// touching the controller. The buffer holds at least the kind's count of bytes (byteCount
// says how many it holds; fewer, or no buffer, is kSmbusInvalidParameter).
uint32_t SmbusExecute(uint16_t base, uint8_t device, uint8_t command, uint8_t kind,
                      uint8_t byteCount, uint8_t *buffer);

// One transaction: claim, clear, command and address, data for a write, start, completion
// wait, data for a read, closing wait, release. Holds the controller's DeviceLock throughout.
// A base of 0 (no controller) touches no port and reports kSmbusDeviceError.
uint32_t SmbusTransact(uint16_t base, uint8_t addressByte, uint8_t command, uint8_t protocol,
                       uint8_t count, uint8_t *buffer);

}  // namespace SmbusController

// Byte-data read of a device's register: bits 31:8 are the upper bits of the status, bits 7:0
// the byte read (0 when nothing was read). The device is a 7-bit address.
uint32_t SmbusReadByte(uint8_t device, uint8_t reg);
// Byte-data write of a device's register; the status.
uint32_t SmbusWriteByte(uint8_t device, uint8_t reg, uint8_t value);

}  // namespace buses
