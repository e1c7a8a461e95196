// Copy, compare, fill, search and length helpers of the freestanding libraries.
#pragma once
#include <stdint.h>

namespace platform {

// Both work as the byte loops they replace would (the copy as a move: overlapping ranges
// come out right), a 16-byte vector at a time on x86-64 and a word at a time elsewhere.
void MemCopy(void *destination, const void *source, uint32_t length);
// Returns 0 when the ranges are equal, otherwise the difference of the first unequal bytes.
int MemCompare(const void *a, const void *b, uint32_t length);
void MemFill(void *destination, uint8_t value, uint32_t length);
// Offset of the first byte equal to value, or length when there is none.
uint32_t FindByte(const uint8_t *data, uint32_t length, uint8_t value);
// First start offset from 0 to length - patternLength at which every byte equals the low
// byte of the pattern's character, or -1.
int32_t FindLowBytes(const uint8_t *data, uint32_t length, const uint16_t *pattern,
                     uint32_t patternLength);
// The sum of `count` 32-bit little-endian words, wrapping at 2^32.
uint32_t SumLe32(const uint8_t *data, uint32_t count);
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
