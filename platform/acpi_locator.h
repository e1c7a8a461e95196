// Finds ACPI tables (firmware-table service or root-pointer walk), copies them, keeps the PM1a port.
#pragma once
#include <stdint.h>

namespace platform {

constexpr uint32_t AcpiSignature(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
inline constexpr uint32_t kSignatureFacp = AcpiSignature('F', 'A', 'C', 'P');
inline constexpr uint32_t kSignatureDsdt = AcpiSignature('D', 'S', 'D', 'T');

inline constexpr uint32_t kFadtBufferSize = 4096;
// The FADT as last copied by ReadFadtWord. Host threads share it: only ReadFadtWord copies
// into it, under the buffer's own lock.
extern uint8_t g_fadtBuffer[kFadtBufferSize];

// Physical address of the table with this signature, 0 when not found.
uint32_t FindAcpiTable(uint32_t signature);
// Copies the table (cut to size) into buffer: 1 on success, 0 on failure.
int CopyAcpiTable(uint32_t signature, void *buffer, uint32_t size);
// The PM1a event block port from the FADT, 0 when it cannot be found (tried again next time).
uint16_t GetPm1aEventBlock();
// Copies the FADT into g_fadtBuffer and reads the 32-bit word at offset, as one step that
// no other thread's copy can come between: 1 and the word, or 0 when the FADT cannot be
// copied (or the word does not lie inside the buffer).
int ReadFadtWord(uint32_t offset, uint32_t *word);

// First offset at which the 16-bit pattern (compared by its low bytes) occurs
// in data, or -1. A pattern longer than the data is never found.
int32_t SearchPattern16(const uint8_t *data, uint32_t length, const uint16_t *pattern);

}  // namespace platform
