/*
 * Builds the four secure-load buffers from addresses in the firmware's "QBFH" table, or from
 * allocated memory when no such table is found. The result lives in file-level state and is reused
 * by later calls until it is released. A failure at any step undoes all earlier ones.
 */
#include "flash/secure_load_buffers.h"

#include "flash/dsdt_names.h"
#include "platform/memory_helpers.h"

namespace flash {
namespace {

constexpr uint32_t kFlashBufferTableSize = 32;
constexpr uint32_t kCapabilitySize = 512;
constexpr uint32_t kLoadRequestSize = 256;
constexpr uint32_t kImageWindowSize = 0x10000;
constexpr uint32_t kVerifyRequestSize = 256;

PhysBuffer g_flashBufferTable;
bool g_haveFlashBufferTable = false;
SecureLoadBuffers g_secureLoad;
bool g_ready = false;

struct BufferSlot {
  PhysBuffer SecureLoadBuffers::*buffer;
  uint32_t tableWord;
  uint32_t size;
};
// Word 7 occupies bytes 28 to 31, the last of the 32-byte table, so a higher index needs a larger
// table mapping.
constexpr BufferSlot kSlots[] = {
    {&SecureLoadBuffers::capability, 4, kCapabilitySize},
    {&SecureLoadBuffers::loadRequest, 5, kLoadRequestSize},
    {&SecureLoadBuffers::imageWindow, 6, kImageWindowSize},
    {&SecureLoadBuffers::verifyRequest, 7, kVerifyRequestSize},
};

// May run at any stage of setup, since releasing a slot that is still empty does nothing.
void ReleaseAll() {
  for (const BufferSlot &slot : kSlots) ReleaseBuffer(g_secureLoad.*slot.buffer);
  ReleaseBuffer(g_flashBufferTable);
  g_haveFlashBufferTable = false;
}

}  // namespace

bool SetUpSecureLoadBuffers() {
  if (g_ready) return true;
  NamedTable table = MapNamedTable("QBFH", kFlashBufferTableSize, g_flashBufferTable);
  if (table == NamedTable::Failed) {
    ReleaseAll();
    return false;
  }
  // A missing table is no failure; it only switches the loop to allocation.
  g_haveFlashBufferTable = table == NamedTable::Found;
  for (const BufferSlot &slot : kSlots) {
    PhysBuffer &buffer = g_secureLoad.*slot.buffer;
    if (g_haveFlashBufferTable)
      UseFirmwareBuffer(buffer, FlashBufferTableWord(slot.tableWord), slot.size);
    else if (!AllocateBuffer(buffer, slot.size)) {
      ReleaseAll();
      return false;
    }
    if (!MapBuffer(buffer)) {
      ReleaseAll();
      return false;
    }
  }
  g_ready = true;
  return true;
}

bool SecureLoadBuffersReady() { return g_ready; }

void ReleaseSecureLoadBuffers() {
  ReleaseAll();
  g_ready = false;
}

SecureLoadBuffers &SecureLoad() { return g_secureLoad; }

bool HaveFlashBufferTable() { return g_haveFlashBufferTable; }

// Needs HaveFlashBufferTable() to be true and an index below 8.
uint32_t FlashBufferTableWord(uint32_t index) {
  return platform::LoadLe32(g_flashBufferTable.linear + 4 * index);
}

}  // namespace flash
