/*
 * Sends single bytes to fixed I/O ports for POST codes, CMOS cells and the flash latch.
 */
#include "flash/port_signals.h"

#include "platform/driver_access.h"

namespace flash {
namespace {

constexpr uint16_t kPostCodePort = 0x80;
constexpr uint16_t kCmosIndexPort = 0x70;
constexpr uint16_t kCmosDataPort = 0x71;
constexpr uint16_t kFlashLatchPort = 0xE0;

}  // namespace

void OutputPostCode(uint8_t code) { platform::WritePortByte(kPostCodePort, code); }

void WriteCmos(uint8_t index, uint8_t value) {
  // The index port selects the cell that the following data write lands in, so the order matters.
  platform::WritePortByte(kCmosIndexPort, index);
  platform::WritePortByte(kCmosDataPort, value);
}

void WriteFlashLatch(uint8_t command) { platform::WritePortByte(kFlashLatchPort, command); }

}  // namespace flash
