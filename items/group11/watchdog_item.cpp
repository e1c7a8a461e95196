#include "items/group11/watchdog_item.h"

#include "buses/super_io.h"

namespace {

// Device 0x0D register 0xF0: bit 3 set while armed; bit 4 always cleared.
constexpr uint8_t kModeDevice = 0x0D;
constexpr uint8_t kModeRegister = 0xF0;
constexpr uint8_t kModeArmed = 0x08;
constexpr uint8_t kModeCleared = 0x18;
// Device 0x08: the watchdog's activation bit in register 0x30 and its count in 0xF9.
constexpr uint8_t kWatchdogDevice = 0x08;
constexpr uint8_t kActivationRegister = 0x30;
constexpr uint8_t kActivationBit = 0x10;
constexpr uint8_t kCountRegister = 0xF9;

}  // namespace

// Takes no Global Lock, so the watchdog is armed even while the firmware holds it. The five
// sequences hold the Super I/O lock together: no other host thread comes between a read and
// its write.
// The count's time unit stays as the controller has it.
void C_WATCHDOG_ITEM::SetItem(ItemStatus *status) {
  const uint8_t count = static_cast<uint8_t>(status->value);
  const bool armed = count != 0;
  buses::SuperIo::Session session;

  uint8_t mode = 0;
  session.ReadSioRegister(kModeDevice, kModeRegister, &mode);
  mode &= static_cast<uint8_t>(~kModeCleared);
  if (armed) mode |= kModeArmed;
  session.WriteSioRegister(kModeDevice, kModeRegister, mode);

  uint8_t activation = 0;
  session.ReadSioRegister(kWatchdogDevice, kActivationRegister, &activation);
  activation = armed ? activation | kActivationBit : activation & ~kActivationBit;
  session.WriteSioRegister(kWatchdogDevice, kActivationRegister, activation);

  session.WriteSioRegister(kWatchdogDevice, kCountRegister, count);
  status->result = RESULT_DONE;
}
