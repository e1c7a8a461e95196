// The chipset's GPIO pads (number: group in bits 23-16, pad in bits 7-0), reached through the
// chipset's private configuration window in physical memory.
//
// Locks: each pad operation (every read-modify-write of its bytes) holds the pads' DeviceLock,
// so host threads do not lose each other's changes; the firmware is not arbitrated. No pad
// operation takes the ACPI Global Lock.
#pragma once
#include <stdint.h>

namespace buses {

// A group's owner (port id of the chipset unit), the offset of its first pad configuration
// word in that unit's window, and its number of pads. Each pad has four 32-bit words, 16 bytes.
struct PchGpioGroup {
  uint8_t pid;
  uint16_t padConfigBase;
  uint16_t padCount;
};
inline constexpr uint32_t kPchGpioGroups = 20;
extern const PchGpioGroup PchGpioGroupTable[kPchGpioGroups];

// Each unit's private registers: 0xE0000000 | pid << 16, 64 KiB.
inline constexpr uint32_t kPchPrivateConfigBase = 0xE0000000;
inline constexpr uint32_t kPadConfigStride = 16;

// Bits of a pad's first configuration word.
inline constexpr uint16_t kPadOutputState = 0x0001;
inline constexpr uint16_t kPadInputState = 0x0002;
inline constexpr uint16_t kPadInputDisable = 0x0100;
inline constexpr uint16_t kPadOutputDisable = 0x0200;

// PchGpioGetPadMode answers.
inline constexpr uint8_t kPadModeBothBuffers = 0x00;
inline constexpr uint8_t kPadModeOutput = 0x01;
inline constexpr uint8_t kPadModeDisabled = 0x03;
inline constexpr uint8_t kPadModeInputLow = 0x10;
inline constexpr uint8_t kPadModeInputHigh = 0x11;

// Physical address of the pad's first configuration word; traces
// "PchGpioPadToMmioAddress, GpioPad = 0x%x, Pid = 0x%x, Offset = 0x%x.\n". A group beyond the
// table gives 0 (no trace), and the pad operations then touch nothing. A pad number is not
// compared with the group's pad count.
uint32_t PchGpioPadToMmioAddress(uint32_t pad);

// Every access below is one physical access of its own (map the page, access, unmap) and
// computes the address afresh. A read that fails counts as 0; a byte whose read failed is not
// written back.

// Input state (bit 1) of the pad; false when it cannot be read.
bool PchGpioGetPadInputState(uint32_t pad);
// The same, with the access status (0, or 0x80000002 when the page cannot be mapped).
uint32_t PchGpioReadPadInputState(uint32_t pad, bool *high);
// Input buffer disabled, output buffer enabled: the pad drives its output state.
void PchGpioSetPadOutput(uint32_t pad);
// Input buffer enabled, output buffer disabled, output state set to (level != 0).
void PchGpioSetPadInput(uint32_t pad, uint8_t level);
// 0x01 output (bits 9-8 = 01), 0x10 / 0x11 input with output state 0 / 1 (bits 9-8 = 10),
// 0x03 both buffers disabled, 0x00 both enabled.
uint8_t PchGpioGetPadMode(uint32_t pad);

}  // namespace buses
