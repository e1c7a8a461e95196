// Progress the library shows the firmware and the board: POST codes and RTC CMOS bytes.
#pragma once
#include <stdint.h>

namespace flash {

void OutputPostCode(uint8_t code);
void WriteCmos(uint8_t index, uint8_t value);
// The byte written to the latch port ahead of an erase or write command.
void WriteFlashLatch(uint8_t command);

}  // namespace flash
