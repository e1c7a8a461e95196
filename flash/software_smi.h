// Raising the firmware's software SMIs on the command port, with the general registers preloaded.
#pragma once
#include <stdint.h>

namespace flash {

inline constexpr uint16_t kSmiCommandPort = 0x00B2;
inline constexpr uint8_t kVariableServiceCommand = 0xEF;

// Register word `word` carries `value`, all others are 0.
void RaiseSmi(uint8_t command, uint32_t word, uint32_t value);
// Words 1 and 2 carry the low and high halves of a buffer's physical address.
void RaiseSmiWithAddress(uint8_t command, uint64_t physical);

}  // namespace flash
