#include "buses/sio_gpio.h"

#include "buses/super_io.h"
#include "platform/debug_trace.h"

namespace OemLib {

// device 0x0F register, device, activation mask, direction register, data register
constexpr SioGpioGroup SioGpioGroupTable[kSioGpioGroups] = {
    {0xE9, 0x08, 0x02, 0xE0, 0xE1},  // group 0
    {0xE0, 0x08, 0x80, 0xF0, 0xF1},  // group 1
    {0xE1, 0x09, 0x01, 0xE0, 0xE1},  // group 2
    {0xE2, 0x09, 0x02, 0xE4, 0xE5},  // group 3
    {0xE3, 0x09, 0x04, 0xF0, 0xF1},  // group 4
    {0xE4, 0x09, 0x08, 0xF4, 0xF5},  // group 5
    {0xE5, 0x07, 0x01, 0xF4, 0xF5},  // group 6
    {0xE6, 0x07, 0x02, 0xE0, 0xE1},  // group 7
    {0xE7, 0x07, 0x04, 0xE4, 0xE5},  // group 8
    {0xEA, 0x07, 0x08, 0xE8, 0xE9},  // group 9
};

namespace {

// Traces the request; the pin's row and bit, or null (traced) for a pin outside the table.
const SioGpioGroup *PinRow(uint8_t pin, uint8_t inOut, uint8_t level, uint8_t *bit) {
  platform::DebugTrace("OemLib::ConfigSioGpio, Pin = %d, InOut = %d, Level = %d.\n",
                       static_cast<uint32_t>(pin), static_cast<uint32_t>(inOut),
                       static_cast<uint32_t>(level));
  uint8_t group = pin / 10;
  *bit = pin % 10;
  if (*bit > 7 || group >= kSioGpioGroups) {
    platform::DebugTrace("Pin Number over 7 or Pin Group over 9.\n");
    return nullptr;
  }
  return &SioGpioGroupTable[group];
}

void Configure(buses::SuperIo::Session &session, const SioGpioGroup &row, uint8_t bit,
               uint8_t inOut, uint8_t level) {
  session.ClearSioDevice0FBit(row.device0FRegister, bit);
  session.ActivateSioDevice(row.device, row.activateMask);
  if (inOut != kSioGpioOutput) {
    session.WriteSioRegisterBit(row.device, row.directionRegister, bit, 1);
    return;
  }
  // Output first, then the level: for one sequence the pin drives its previous data bit.
  session.WriteSioRegisterBit(row.device, row.directionRegister, bit, 0);
  session.WriteSioRegisterBit(row.device, row.dataRegister, bit, level);
}

}  // namespace

void ConfigSioGpio(buses::SuperIo::Session &session, uint8_t pin, uint8_t inOut, uint8_t level) {
  uint8_t bit;
  const SioGpioGroup *row = PinRow(pin, inOut, level, &bit);
  if (row != nullptr) Configure(session, *row, bit, inOut, level);
}

// The traces are written before the Super I/O lock is taken.
void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level) {
  uint8_t bit;
  const SioGpioGroup *row = PinRow(pin, inOut, level, &bit);
  if (row == nullptr) return;
  buses::SuperIo::Session session;
  Configure(session, *row, bit, inOut, level);
}

bool GetSioGpioDataRegister(uint8_t group, uint8_t *device, uint8_t *dataRegister) {
  if (group >= kSioGpioGroups) return false;
  *device = SioGpioGroupTable[group].device;
  *dataRegister = SioGpioGroupTable[group].dataRegister;
  return true;
}

}  // namespace OemLib
