// The firmware's flash commands (begin, clear NVRAM, erase, write, end), the step record and its
// notification.
#pragma once
#include <stdint.h>

#include "tarnfeld/flash_library.h"

namespace flash {

inline constexpr uint32_t kFlashBlockSize = 4096;
inline constexpr uint32_t kRecordStoreWrite = 0x80000000;
inline constexpr uint32_t kStepRecordSize = TELM_STEP_RECORD_SIZE;

// The flash routines keep the snake_case names the update's design gives them.
// In check-only mode none of these raises a command; see each for what remains.
void flash_begin();
void flash_clear_nvram();
void flash_erase_block(uint32_t offset, uint32_t length);
// Check-only: counts the block up in TELM_block_count; otherwise counts it down.
void flash_write_block(uint32_t offset, uint32_t length, const uint8_t *data, uint32_t attribute);
// Writes CMOS index 0x78 = 0x00 in every mode.
void flash_end();
// Hands a copy of the step record to SEG32_CALLBACK when the call has a hook.
void notify_step();

// The FlashStepRecord as the last step left it.
const uint8_t *StepRecord();

// Whether the firmware reported an erase or write failure since the last reset.
bool FlashFailureSeen();
void ResetFlashFailure();

}  // namespace flash
