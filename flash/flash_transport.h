// The mappings every check, update and read-back call works with: set up at its start, torn down at its end.
#pragma once
#include <stdint.h>

#include "flash/phys_buffer.h"

namespace flash {

inline constexpr uint64_t kFlashBase = 0xFF000000;
inline constexpr uint32_t kFlashSize = 0x01000000;
inline constexpr uint64_t kTopWindowBase = 0xFFF00000;
inline constexpr uint32_t kTopWindowSize = 0x00100000;
inline constexpr uint32_t kTopWindowFlashOffset = kFlashSize - kTopWindowSize;
inline constexpr uint32_t kFlashDataBufferSize = 0x20000;
inline constexpr uint32_t kFlashRequestSize = 17;

// Maps the flash windows and the firmware's flash buffers (and the secure-load
// buffers, once per load). 0, or 0x80000020 with nothing of this call left behind.
uint32_t flash_setup();
// Releases what flash_setup made in this call; the secure-load buffers stay.
void flash_teardown();

// The installed firmware, flash offset x at window offset x.
const uint8_t *InstalledFlash();
// The last megabyte of the flash, mapped on its own.
const uint8_t *TopWindow();
// The installed bytes at a flash offset, taken from the top window for its megabyte.
const uint8_t *InstalledAt(uint32_t flashOffset);

PhysBuffer &FlashDataBuffer();
PhysBuffer &FlashRequestBlock();

}  // namespace flash
