#include "items/group04/fan_low_speed_item.h"

#include "buses/pch_gpio.h"
#include "buses/sio_gpio.h"
#include "buses/super_io.h"
#include "firmware/global_lock.h"
#include "items/group04/fan_control_map.h"
#include "platform/debug_trace.h"
#include "platform/device_lock.h"

namespace {

// Super I/O device 0x0D, register 0xE1 bit 0: the fan's low-speed control.
constexpr uint8_t kLowSpeedDevice = 0x0D;
constexpr uint8_t kLowSpeedRegister = 0xE1;
constexpr uint8_t kLowSpeedBit = 0x01;

constexpr uint8_t kSwitchOn = 1;
constexpr uint8_t kSwitchOff = 0;
constexpr uint8_t kDriveDc = 0;
constexpr uint8_t kDrivePwm = 1;

constexpr uint8_t kOutput = OemLib::kSioGpioOutput;
constexpr uint8_t kInput = 1;

const fans::FanControlRecord *AvailableLowSpeedFan() {
  const fans::FanControlRecord *fan = fans::FindLowSpeedFan();
  return fan != nullptr && fan->lowSpeedEnable != 0 ? fan : nullptr;
}

bool IsSioPin(const fans::GpioReference &gpio) { return gpio.kind == fans::GPIO_KIND_SIO_PIN; }

uint32_t ReadDrive(const fans::GpioReference &gpio) {
  if (gpio.kind == fans::GPIO_KIND_PCH_PAD) return buses::PchGpioGetPadInputState(gpio.pad) ? 1 : 0;
  if (IsSioPin(gpio)) {
    uint8_t device = 0, dataRegister = 0, data = 0;
    // Pin numbers hold the group in the tens and the bit in the units: pin 52 is group 5, bit 2,
    // so its level is data shifted right by two. When no data register is found the answer is 0,
    // which GetItem reports as DC.
    if (!OemLib::GetSioGpioDataRegister(gpio.pin / 10, &device, &dataRegister)) return 0;
    buses::SuperIo::ReadSioRegister(device, dataRegister, &data);
    return (data >> (gpio.pin % 10)) & 1;
  }
  return 0;
}

}  // namespace

void C_FAN_LOW_SPEED_ITEM::GetItem(ItemStatus *status) {
  platform::DebugTrace("Group04 EQ mode - GetItem 0x%x, ", descriptor_.id);
  const fans::FanControlRecord *fan = AvailableLowSpeedFan();
  if (fan == nullptr) {
    status->result = RESULT_FAILED;
    return;
  }
  status->value = ReadDrive(fan->gpioB);
  platform::DebugTrace("Mode %d (PWM=1, DC=0).\n", status->value);
  status->result = RESULT_DONE;
}

void C_FAN_LOW_SPEED_ITEM::SetItem(ItemStatus *status) {
  const uint32_t capacity = status->dataSize;
  status->dataSize = kSetDataSize;
  platform::DebugTrace("Group04 EQ mode - SetItem 0x%x.\n", descriptor_.id);
  const fans::FanControlRecord *fan = AvailableLowSpeedFan();
  // The two bytes must be there to be read: switch position and drive.
  const uint8_t *data = static_cast<const uint8_t *>(status->dataBuffer);
  if (fan == nullptr || data == nullptr || capacity < 2) {
    status->result = RESULT_FAILED;
    return;
  }
  const uint8_t mode = data[0];
  const uint8_t drive = data[1];
  platform::StoreRelaxed(lastMode_, mode);
  platform::StoreRelaxed(lastDrive_, drive);

  firmware::GlobalLockGuard lock;
  if (!lock.held()) return;  // result stays -1
  if (IsSioPin(fan->gpioC)) {
    buses::SuperIo::Session session;
    if (mode == kSwitchOn) {
      session.SetSioRegisterBits(kLowSpeedDevice, kLowSpeedRegister, kLowSpeedBit);
    } else if (mode == kSwitchOff) {
      session.ClearSioRegisterBits(kLowSpeedDevice, kLowSpeedRegister, kLowSpeedBit);
      if (IsSioPin(fan->gpioA)) {
        if (drive == kDriveDc) {
          platform::DebugTrace("DC Mode\n");
          OemLib::ConfigSioGpio(session, fan->gpioA.pin, kOutput, 0);
          OemLib::ConfigSioGpio(session, fan->gpioC.pin, kOutput, 0);
        } else if (drive == kDrivePwm) {
          platform::DebugTrace("PWM MODE\n");
          OemLib::ConfigSioGpio(session, fan->gpioA.pin, kOutput, 1);
          OemLib::ConfigSioGpio(session, fan->gpioC.pin, kInput, 0);
        }
      }
    }
  }
  status->result = RESULT_DONE;
}
