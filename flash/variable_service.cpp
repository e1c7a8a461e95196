/*
 * Writes a UEFI variable by passing a chain of buffers to the firmware: the command block points
 * to the request, which points to the name and data. Setup takes the buffers from the "QNVM" table
 * or allocates them, set_firmware_variable fills them and raises the SMI, and teardown releases
 * them. All share one global set of buffers, so setup must succeed before a write, and calls must
 * not overlap.
 */
#include "flash/variable_service.h"

#include "flash/dsdt_names.h"
#include "flash/phys_buffer.h"
#include "flash/software_smi.h"
#include "platform/memory_helpers.h"

namespace flash {
namespace {

constexpr uint32_t kVariableBufferTableSize = 24;
constexpr uint32_t kCommandSize = 128;
constexpr uint32_t kRequestSize = 128;
constexpr uint32_t kNameBufferSize = 512;
constexpr uint32_t kDataBufferSize = 0x20000;
// A name is cut to what the name buffer holds, terminator included: the
// firmware's buffer ends after 256 units, and what lies behind it is not ours.
constexpr uint32_t kMaxNameUnits = kNameBufferSize / 2;
constexpr uint32_t kMaxDataCopy = 0x1A000;
constexpr uint32_t kCommandClearSize = 48;
constexpr uint32_t kFunctionWriteVariable = 3;
constexpr uint64_t kInvalidParameter = 0x8000000000000002ull;

struct VariableBuffers {
  PhysBuffer table;
  PhysBuffer command;   // VariableCommand
  PhysBuffer request;   // VariableRequest
  PhysBuffer name;
  PhysBuffer data;
};
VariableBuffers g_buffers;

struct BufferSlot {
  PhysBuffer VariableBuffers::*buffer;
  uint32_t tableWord;
  uint32_t size;
};
// Words 2 to 5 are bytes 8 to 23, which reach exactly to the end of the 24-byte table.
constexpr BufferSlot kSlots[] = {
    {&VariableBuffers::command, 2, kCommandSize},
    {&VariableBuffers::request, 3, kRequestSize},
    {&VariableBuffers::name, 4, kNameBufferSize},
    {&VariableBuffers::data, 5, kDataBufferSize},
};

struct ErrorMapping {
  uint8_t firmwareCode;
  uint64_t status;
};
constexpr ErrorMapping kErrorMappings[] = {
    {0x82, 0x8000000000000002ull},  // invalid parameter
    {0x85, 0x8000000000000005ull},  // buffer too small
    {0x86, 0x8000000000000003ull},  // unsupported
    {0x87, 0x8000000000000007ull},  // device error
    {0x8E, 0x800000000000000Eull},  // not found
};
constexpr uint64_t kAborted = 0x8000000000000015ull;

// {4034591C-48EA-4CDC-864F-E7CBF2D0CF61}
constexpr uint8_t kFtmGuid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                                  0x86, 0x4F, 0xE7, 0xCB, 0xF2, 0xD0, 0xCF, 0x61};
constexpr uint16_t kFtmName[] = {'F', 'T', 'M', 'A', 'c', 't', 'i', 'v',
                                 'e', 'F', 'l', 'a', 'g', 0};
// The sum of the UEFI attribute bits 1 (non-volatile), 2 (boot service access) and 4 (runtime
// access).
constexpr uint32_t kNonVolatileBootRuntime = 7;

// Widens the firmware's one-byte code to a 64-bit UEFI status, for example 0x8E to
// 0x800000000000000E; a code outside the table becomes kAborted.
uint64_t StatusFor(uint8_t firmwareCode) {
  for (const ErrorMapping &mapping : kErrorMappings)
    if (mapping.firmwareCode == firmwareCode) return mapping.status;
  return kAborted;
}

}  // namespace

bool SetUpVariableService() {
  NamedTable table = MapNamedTable("QNVM", kVariableBufferTableSize, g_buffers.table);
  if (table == NamedTable::Failed) {
    // Also right when only part of the set exists, because ReleaseBuffer skips what was never
    // mapped or allocated.
    TearDownVariableService();
    return false;
  }
  for (const BufferSlot &slot : kSlots) {
    PhysBuffer &buffer = g_buffers.*slot.buffer;
    if (table == NamedTable::Found)
      UseFirmwareBuffer(buffer, platform::LoadLe32(g_buffers.table.linear + 4 * slot.tableWord),
                        slot.size);
    else if (!AllocateBuffer(buffer, slot.size)) {
      TearDownVariableService();
      return false;
    }
    if (!MapBuffer(buffer)) {
      TearDownVariableService();
      return false;
    }
  }
  return true;
}

void TearDownVariableService() {
  for (const BufferSlot &slot : kSlots) ReleaseBuffer(g_buffers.*slot.buffer);
  ReleaseBuffer(g_buffers.table);
}

uint64_t set_firmware_variable(const uint16_t *name, const uint8_t *guid, uint32_t attributes,
                               uint32_t size, const uint8_t *data) {
  if (name == nullptr || guid == nullptr || data == nullptr) return kInvalidParameter;

  uint32_t units = platform::WideStrLength(name) + 1;
  // A name of 300 characters counts 301 units with its terminator and is cut to 256.
  if (units > kMaxNameUnits) units = kMaxNameUnits;
  uint8_t *nameBuffer = g_buffers.name.linear;
  platform::MemCopy(nameBuffer, name, 2 * units);
  // Restores the terminator that a cut removes: with 256 units it lands at byte 510, the last unit
  // of the buffer. For an uncut name it rewrites the 0 already there.
  platform::StoreLe16(nameBuffer + 2 * (units - 1), 0);

  uint8_t *request = g_buffers.request.linear;
  platform::MemCopy(request, guid, 16);
  // The request has room for 32-bit addresses only, so the low half is what the firmware gets.
  platform::StoreLe32(request + 0x10, g_buffers.name.Low32());
  platform::StoreLe32(request + 0x14, attributes);
  platform::StoreLe32(request + 0x18, size);
  platform::StoreLe32(request + 0x1C, g_buffers.data.Low32());
  platform::MemCopy(g_buffers.data.linear, data, size < kMaxDataCopy ? size : kMaxDataCopy);

  uint8_t *command = g_buffers.command.linear;
  // The cleared 48 bytes include the error word at 0x18, so a flag from an earlier call cannot be
  // taken for this one's.
  platform::MemFill(command, 0, kCommandClearSize);
  platform::StoreLe32(command + 0x04, g_buffers.request.Low32());
  // Gives 0x3EF: function 3 in the second byte, the service command in the lowest. The firmware
  // answers in this same word.
  platform::StoreLe32(command + 0x00, (kFunctionWriteVariable << 8) | kVariableServiceCommand);

  RaiseSmi(kVariableServiceCommand, 4, g_buffers.command.Low32());

  uint32_t word = platform::LoadLe32(command + 0x00);
  // A lowest byte still at 0xEF means that nobody answered, so the rest of the block holds no
  // result.
  if ((word & 0xFF) == kVariableServiceCommand) return kVariableNotAcknowledged;
  // Bit 0 marks an error; only then does the second byte of the word hold a code to translate.
  if ((platform::LoadLe32(command + 0x18) & 1) == 0) return 0;
  return StatusFor(static_cast<uint8_t>(word >> 8));
}

void SetFtmActiveFlag() {
  if (SetUpVariableService()) {
    const uint8_t one = 1;
    set_firmware_variable(kFtmName, kFtmGuid, kNonVolatileBootRuntime, 1, &one);
  }
  // Runs after a failed setup too, where the buffers are already empty and nothing is released
  // twice.
  TearDownVariableService();
}

}  // namespace flash
