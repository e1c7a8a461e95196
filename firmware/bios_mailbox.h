// The BIOS mailbox: one field (1, 2 or 4 bytes) of a firmware variable read or written
// through the 64 KiB buffer the firmware names "RAMB" in its DSDT and software SMI 0x90.
#pragma once
#include <stdint.h>

namespace firmware {

// The request at the start of the mailbox; all numbers little-endian.
struct MailboxRequest {
  uint32_t fieldOffset;        // byte offset of the field within the variable's data
  uint32_t fieldSize;          // 1, 2 or 4
  uint32_t fieldValue;         // read: 0 on the way in, the value on the way back; write: the value
  uint32_t command;            // kCommandReadField or kCommandWriteField
  uint8_t vendorGuid[16];      // binary GUID layout
  uint16_t variableName[120];  // the name without terminator, the rest zero
};
static_assert(sizeof(MailboxRequest) == 272, "the firmware's request layout");
static_assert(__builtin_offsetof(MailboxRequest, vendorGuid) == 16, "request layout");
static_assert(__builtin_offsetof(MailboxRequest, variableName) == 32, "request layout");

inline constexpr uint32_t kCommandReadField = 0x80000006;
inline constexpr uint32_t kCommandWriteField = 0x80000007;
inline constexpr uint8_t kMailboxSmiValue = 0x90;
inline constexpr uint32_t kMailboxSize = 0x10000;
inline constexpr uint32_t kMaxNameUnits = 120;       // names up to 119 characters arrive terminated
inline constexpr uint32_t kNoMailbox = 0xFFFFFFFFu;  // what LocateBiosMailbox returns (-1)

// The mailbox's physical address, or kNoMailbox; keeps the FADT's SMI command port.
uint32_t LocateBiosMailbox();
// The fieldValue the firmware returned, or 0 when the mailbox cannot be reached. Callers
// mask the result to the field size. The name is zero-terminated 16-bit characters.
uint32_t ReadFirmwareVariable(const uint16_t *name, const uint8_t *vendorGuid, uint32_t fieldOffset,
                              uint32_t fieldSize);
// Writes fieldSize bytes of value; reports nothing.
void WriteFirmwareVariable(const uint16_t *name, const uint8_t *vendorGuid, uint32_t fieldOffset,
                           uint32_t fieldSize, uint32_t value);

}  // namespace firmware
