// Ranges of any length cut into 4 KiB flash blocks.
#pragma once
#include <stdint.h>

namespace flash {

void erase_range(uint32_t offset, uint32_t length);
// Each block is erased, then written.
void write_range(uint32_t offset, const uint8_t *data, uint32_t length);
// As write_range, with the record-store write attribute.
void write_record_range(uint32_t offset, const uint8_t *data, uint32_t length);

}  // namespace flash
