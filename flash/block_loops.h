// Ranges of any length cut into 4 KiB flash blocks.
#pragma once
#include <stdint.h>

namespace flash {

// The flash routines keep the snake_case names the update's design gives them.
void erase_range(uint32_t offset, uint32_t length);
// Each block is erased, then written.
void write_range(uint32_t offset, const uint8_t *data, uint32_t length);
// As write_range, with the record-store write attribute.
void write_record_range(uint32_t offset, const uint8_t *data, uint32_t length);
// Only the blocks whose bytes differ from the installed flash, each erased and written with
// `attribute`; `postCode` goes out ahead of the first of them. False when none differs.
bool write_changed_range(uint32_t offset, const uint8_t *data, uint32_t length, uint32_t attribute,
                         uint8_t postCode);

}  // namespace flash
