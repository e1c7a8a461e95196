#include "flash/block_loops.h"

#include "flash/flash_commands.h"
#include "flash/flash_transport.h"
#include "flash/port_signals.h"
#include "platform/memory_helpers.h"

namespace flash {
namespace {

void WriteBlocks(uint32_t offset, const uint8_t *data, uint32_t length, uint32_t attribute) {
  for (uint32_t done = 0; done < length; done += kFlashBlockSize) {
    // The last block takes what remains: a length of 0x1800 gives blocks of 0x1000 and 0x800.
    uint32_t block = length - done < kFlashBlockSize ? length - done : kFlashBlockSize;
    flash_erase_block(offset + done, block);
    flash_write_block(offset + done, block, data + done, attribute);
  }
}

}  // namespace

void erase_range(uint32_t offset, uint32_t length) {
  for (uint32_t done = 0; done < length; done += kFlashBlockSize) {
    uint32_t block = length - done < kFlashBlockSize ? length - done : kFlashBlockSize;
    flash_erase_block(offset + done, block);
  }
}

void write_range(uint32_t offset, const uint8_t *data, uint32_t length) {
  WriteBlocks(offset, data, length, 0);
}

void write_record_range(uint32_t offset, const uint8_t *data, uint32_t length) {
  WriteBlocks(offset, data, length, kRecordStoreWrite);
}

bool write_changed_range(uint32_t offset, const uint8_t *data, uint32_t length, uint32_t attribute,
                         uint8_t postCode) {
  bool any = false;
  for (uint32_t done = 0; done < length; done += kFlashBlockSize) {
    uint32_t block = length - done < kFlashBlockSize ? length - done : kFlashBlockSize;
    if (platform::MemCompare(data + done, InstalledAt(offset + done), block) == 0) continue;
    if (!any) OutputPostCode(postCode);
    any = true;
    flash_erase_block(offset + done, block);
    flash_write_block(offset + done, block, data + done, attribute);
  }
  return any;
}

}  // namespace flash
