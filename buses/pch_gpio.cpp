#include "buses/pch_gpio.h"

#include "platform/debug_trace.h"
#include "platform/device_lock.h"
#include "platform/physical_access.h"

namespace buses {

// port id, first pad configuration word, pads
constexpr PchGpioGroup PchGpioGroupTable[kPchGpioGroups] = {
    {0x6E, 0x0700, 25},  // group 0
    {0x6E, 0x0890, 23},  // group 1
    {0x6E, 0x0A00, 12},  // group 2
    {0x6E, 0x0AC0, 27},  // group 3
    {0x6E, 0x0C70, 8},   // group 4
    {0x6D, 0x0700, 24},  // group 5
    {0x6D, 0x0880, 8},   // group 6
    {0x6D, 0x0900, 24},  // group 7
    {0x6C, 0x0700, 17},  // group 8
    {0x6B, 0x0700, 9},   // group 9
    {0x6B, 0x0790, 16},  // group 10
    {0x6B, 0x0890, 24},  // group 11
    {0x6B, 0x0A10, 84},  // group 12
    {0x6A, 0x0700, 8},   // group 13
    {0x6A, 0x0780, 23},  // group 14
    {0x6A, 0x08F0, 15},  // group 15
    {0x6A, 0x09E0, 24},  // group 16
    {0x69, 0x0700, 25},  // group 17
    {0x69, 0x0890, 9},   // group 18
    {0x69, 0x0920, 14},  // group 19
};

namespace {

// Host threads changing pads: one pad operation at a time. Traces (whose lock is a leaf)
// are written while it is held.
platform::DeviceLock g_padLock;

// The pad's byte at the given offset from its first configuration word; 0 when the address
// or the page is not there. Each access computes (and traces) the address afresh.
uint32_t ReadPadByte(uint32_t pad, uint32_t byteOffset, uint8_t *value) {
  *value = 0;
  uint32_t address = PchGpioPadToMmioAddress(pad);
  if (address == 0) return platform::kAccessInvalidParameter;
  return platform::ReadPhys8(address + byteOffset, value);
}

void WritePadByte(uint32_t pad, uint32_t byteOffset, uint8_t value) {
  uint32_t address = PchGpioPadToMmioAddress(pad);
  if (address != 0) platform::WritePhys8(address + byteOffset, value);
}

// Read, change, write back one byte; nothing is written when the read failed, so a byte
// made from nothing never replaces the pad's other bits.
template <class Change>
void ChangePadByte(uint32_t pad, uint32_t byteOffset, Change change) {
  uint8_t value;
  if (ReadPadByte(pad, byteOffset, &value) != platform::kAccessSuccess) return;
  WritePadByte(pad, byteOffset, change(value));
}

constexpr uint8_t kHighByteInputDisable = kPadInputDisable >> 8;
constexpr uint8_t kHighByteOutputDisable = kPadOutputDisable >> 8;

}  // namespace

uint32_t PchGpioPadToMmioAddress(uint32_t pad) {
  uint32_t group = (pad >> 16) & 0xFF;
  uint32_t number = pad & 0xFF;
  if (group >= kPchGpioGroups) return 0;
  uint32_t pid = PchGpioGroupTable[group].pid;
  uint16_t offset =
      static_cast<uint16_t>(PchGpioGroupTable[group].padConfigBase + number * kPadConfigStride);
  platform::DebugTrace("PchGpioPadToMmioAddress, GpioPad = 0x%x, Pid = 0x%x, Offset = 0x%x.\n", pad,
                       pid, static_cast<uint32_t>(offset));
  return kPchPrivateConfigBase | (pid << 16) | offset;
}

uint32_t PchGpioReadPadInputState(uint32_t pad, bool *high) {
  platform::DeviceLockGuard guard(g_padLock);
  uint8_t value;
  uint32_t status = ReadPadByte(pad, 0, &value);
  *high = (value & kPadInputState) != 0;
  return status;
}

bool PchGpioGetPadInputState(uint32_t pad) {
  bool high;
  PchGpioReadPadInputState(pad, &high);
  return high;
}

void PchGpioSetPadOutput(uint32_t pad) {
  platform::DeviceLockGuard guard(g_padLock);
  ChangePadByte(pad, 1, [](uint8_t v) {
    return static_cast<uint8_t>((v | kHighByteInputDisable) & ~kHighByteOutputDisable);
  });
}

void PchGpioSetPadInput(uint32_t pad, uint8_t level) {
  platform::DeviceLockGuard guard(g_padLock);
  ChangePadByte(pad, 1, [](uint8_t v) {
    return static_cast<uint8_t>((v & ~kHighByteInputDisable) | kHighByteOutputDisable);
  });
  ChangePadByte(pad, 0, [level](uint8_t v) {
    return static_cast<uint8_t>(level != 0 ? v | kPadOutputState : v & ~kPadOutputState);
  });
}

uint8_t PchGpioGetPadMode(uint32_t pad) {
  uint16_t word = 0;
  {
    platform::DeviceLockGuard guard(g_padLock);
    uint32_t address = PchGpioPadToMmioAddress(pad);
    if (address != 0) platform::ReadPhys16(address, &word);
  }
  uint16_t buffers = word & (kPadInputDisable | kPadOutputDisable);
  if (buffers == kPadInputDisable) return kPadModeOutput;
  if (buffers == kPadOutputDisable)
    return (word & kPadOutputState) != 0 ? kPadModeInputHigh : kPadModeInputLow;
  if (buffers == (kPadInputDisable | kPadOutputDisable)) return kPadModeDisabled;
  return kPadModeBothBuffers;
}

}  // namespace buses
