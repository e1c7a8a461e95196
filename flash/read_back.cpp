/*
 * Copies the whole mapped flash into the caller's buffer, between flash_begin and flash_end,
 * unless the firmware reports secure flashing.
 */
#include "flash/read_back.h"

#include "flash/flash_commands.h"
#include "flash/flash_transport.h"
#include "flash/messages.h"
#include "flash/result_codes.h"
#include "flash/secure_load.h"
#include "platform/memory_helpers.h"

namespace flash {

uint32_t ReadBackFirmware(uint8_t *buffer, uint32_t *length) {
  // Stored ahead of the size test so that its early return already has its message.
  StoreMessage(Message::BadBiosSize);
  if (buffer == nullptr || length == nullptr || *length < kFlashSize) return RESULT_BAD_BUFFER_SIZE;
  uint32_t result = flash_setup();
  if (result != RESULT_SUCCESS) return result;
  // Asked after flash_setup, because the query needs the secure-load buffers mapped.
  if (SecureFlashingReported()) {
    StoreMessage(Message::BackupNotSupported);
    flash_teardown();
    return RESULT_BACKUP_REFUSED;
  }
  flash_begin();
  platform::MemCopy(buffer, InstalledFlash(), kFlashSize);
  *length = kFlashSize;
  flash_end();
  flash_teardown();
  StoreMessage(Message::ReadCompleted);
  return RESULT_SUCCESS;
}

}  // namespace flash
