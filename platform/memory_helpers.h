// Copy, compare, fill and length helpers of the freestanding libraries.
#pragma once
#include <stdint.h>

namespace platform {

void MemCopy(void *destination, const void *source, uint32_t length);
// Returns 0 when the ranges are equal, otherwise the difference of the first unequal bytes.
int MemCompare(const void *a, const void *b, uint32_t length);
void MemFill(void *destination, uint8_t value, uint32_t length);
uint32_t StrLength(const char *text);
// Number of 16-bit characters before the terminating zero.
uint32_t WideStrLength(const uint16_t *text);

// Little-endian loads and stores at any byte address.
inline uint16_t LoadLe16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLe32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreLe16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace platform
