/*
 * Models an index/data port pair as a state machine: locked until the key arrives, then an index
 * write picks a register and a data access reaches it in the global or the selected device's file.
 * Port writes and SetRegister both store through Cell and then call AfterWrite, which starts,
 * stops or reloads the watchdog. The watchdog is a chain of clock callbacks, each scheduling the
 * next, and a generation number retires outdated ones. Pin queries are computed from the registers
 * through the wiring table.
 */
#include "sim/buses/super_io_chip.h"

#include "sim/board.h"

namespace sim {
namespace {

// The board's wiring of the GPIO groups: device 0x0F register, logical device, activation
// mask, direction register (1 input), data register.
struct GroupWiring {
  uint8_t device0FRegister, device, activateMask, directionRegister, dataRegister;
};
// The row position is the group number, which also indexes pinInputs_, so rows must not be
// reordered. Pin 34 is row 3, bit 4: device 0x09, activation mask 0x02, direction 0xE4, data 0xE5.
constexpr GroupWiring kGpioGroupWiring[10] = {
    {0xE9, 0x08, 0x02, 0xE0, 0xE1}, {0xE0, 0x08, 0x80, 0xF0, 0xF1}, {0xE1, 0x09, 0x01, 0xE0, 0xE1},
    {0xE2, 0x09, 0x02, 0xE4, 0xE5}, {0xE3, 0x09, 0x04, 0xF0, 0xF1}, {0xE4, 0x09, 0x08, 0xF4, 0xF5},
    {0xE5, 0x07, 0x01, 0xF4, 0xF5}, {0xE6, 0x07, 0x02, 0xE0, 0xE1}, {0xE7, 0x07, 0x04, 0xE4, 0xE5},
    {0xEA, 0x07, 0x08, 0xE8, 0xE9},
};

}  // namespace

SuperIoChip::SuperIoChip(Board &board) : board_(board) {
  // Power-on state: every GPIO pin an input and given to its other function.
  for (const GroupWiring &g : kGpioGroupWiring) {
    devices_[kGpioBitsDevice][g.device0FRegister] = 0xFF;
    devices_[g.device][g.directionRegister] = 0xFF;
  }
}

std::shared_ptr<SuperIoChip> SuperIoChip::Attach(Board &board) {
  // Shared ownership is required: ScheduleTick takes a weak reference to the chip, and without an
  // owning shared_ptr its ticks would do nothing.
  auto chip = std::make_shared<SuperIoChip>(board);
  board.ports.Attach(kIndexPort, kDataPort, chip);
  return chip;
}

std::vector<uint8_t> SuperIoChip::State() const {
  std::vector<uint8_t> out{configMode_, keyHalf_, watchdogRunning_};
  // The device select is written as 0 rather than skipped, so later bytes keep their offsets.
  for (size_t reg = 0; reg < global_.size(); ++reg)
    out.push_back(reg == kDeviceSelect ? 0 : global_[reg]);
  for (const auto &device : devices_) out.insert(out.end(), device.begin(), device.end());
  out.insert(out.end(), pinInputs_.begin(), pinInputs_.end());
  return out;
}

uint8_t &SuperIoChip::Cell(uint8_t device, uint8_t reg) {
  return reg < kFirstDeviceRegister ? global_[reg] : devices_[device][reg];
}

uint8_t SuperIoChip::Register(uint8_t device, uint8_t reg) const {
  return reg < kFirstDeviceRegister ? global_[reg] : devices_[device][reg];
}

void SuperIoChip::SetRegister(uint8_t device, uint8_t reg, uint8_t value) {
  // Cell only hands out the storage; AfterWrite must follow, or the watchdog would miss the
  // change.
  Cell(device, reg) = value;
  AfterWrite(device, reg);
}

// A data register reads the latched level of its output pins and the outside level of its
// input pins.
uint8_t SuperIoChip::DataRegisterRead(uint8_t device, uint8_t reg) const {
  uint8_t latched = Register(device, reg);
  for (size_t group = 0; group < 10; ++group) {
    const GroupWiring &g = kGpioGroupWiring[group];
    if (g.device != device || g.dataRegister != reg) continue;
    uint8_t inputs = devices_[device][g.directionRegister];
    // With latch 0xF0, direction 0x0F and outside levels 0x35 this gives 0xF0 | 0x05 = 0xF5. The
    // latched bits of input pins stay stored and show again once the pin becomes an output.
    return static_cast<uint8_t>((latched & ~inputs) | (pinInputs_[group] & inputs));
  }
  return latched;
}

uint32_t SuperIoChip::Read(uint16_t port, uint8_t) {
  if (!configMode_) return 0xFF;  // the chip answers only in configuration mode
  if (port == kIndexPort) return index_;
  return DataRegisterRead(SelectedDevice(), index_);
}

void SuperIoChip::Write(uint16_t port, uint32_t value, uint8_t) {
  uint8_t byte = static_cast<uint8_t>(value);
  if (port == kIndexPort) {
    if (!configMode_) {
      // Only the key, two bytes in a row, opens configuration mode.
      if (byte == kEntryKey && keyHalf_) {
        configMode_ = true;
        keyHalf_ = false;
      } else {
        // Any other byte drops a half-entered key, so 0x87, 0x10, 0x87 still needs one more 0x87.
        keyHalf_ = byte == kEntryKey;
      }
      return;
    }
    // Tested before the index is stored, so 0xAA cannot be selected as an index through the port.
    // The index and device select survive the exit.
    if (byte == kExitKey) {
      configMode_ = false;
      return;
    }
    index_ = byte;
    return;
  }
  if (!configMode_) return;
  uint8_t device = SelectedDevice();
  Cell(device, index_) = byte;
  AfterWrite(device, index_);
}

bool SuperIoChip::Place(uint8_t pin, PinPlace &place, uint8_t &bit) {
  uint8_t group = pin / 10;
  bit = pin % 10;
  // Bits 8 and 9 of each decade name no pin: 37 is valid, 38 and 39 are not. On failure place is
  // left unset, so callers must return first.
  if (group >= 10 || bit > 7) return false;
  const GroupWiring &g = kGpioGroupWiring[group];
  place = {g.device0FRegister, g.device, g.activateMask, g.directionRegister, g.dataRegister};
  return true;
}

void SuperIoChip::SetPinInput(uint8_t pin, bool high) {
  PinPlace place;
  uint8_t bit;
  if (!Place(pin, place, bit)) return;
  uint8_t &levels = pinInputs_[pin / 10];
  // The level is remembered whatever the pin's direction, and becomes visible when its direction
  // bit is 1.
  levels = static_cast<uint8_t>(high ? levels | (1u << bit) : levels & ~(1u << bit));
}

bool SuperIoChip::PinIsGpio(uint8_t pin) const {
  PinPlace place;
  uint8_t bit;
  if (!Place(pin, place, bit)) return false;
  return (devices_[kGpioBitsDevice][place.device0FRegister] & (1u << bit)) == 0 &&
         (devices_[place.device][kActivate] & place.activateMask) != 0;
}

bool SuperIoChip::PinIsOutput(uint8_t pin) const {
  PinPlace place;
  uint8_t bit;
  if (!Place(pin, place, bit)) return false;
  return (devices_[place.device][place.directionRegister] & (1u << bit)) == 0;
}

bool SuperIoChip::PinDrivesHigh(uint8_t pin) const {
  PinPlace place;
  uint8_t bit;
  if (!Place(pin, place, bit) || !PinIsGpio(pin) || !PinIsOutput(pin)) return false;
  return (devices_[place.device][place.dataRegister] & (1u << bit)) != 0;
}

void SuperIoChip::AfterWrite(uint8_t device, uint8_t reg) {
  bool count = device == kWatchdogDevice && reg == kWatchdogCount;
  bool control = (device == kWatchdogDevice && reg == kActivate) ||
                 (device == kWatchdogControlDevice && reg == kWatchdogControl);
  if (count || control) UpdateWatchdog(count);
}

// Runs while activated, allowed and counting; a write of the count restarts the countdown.
void SuperIoChip::UpdateWatchdog(bool reload) {
  bool run = (devices_[kWatchdogDevice][kActivate] & kWatchdogActivateBit) != 0 &&
             (devices_[kWatchdogControlDevice][kWatchdogControl] & kWatchdogArmedBit) != 0 &&
             devices_[kWatchdogDevice][kWatchdogCount] != 0;
  // GPIO groups 0 and 1 share the watchdog's activation register, so a write there that leaves the
  // run state alone must not restart the countdown.
  if (run == watchdogRunning_ && !reload) return;
  watchdogRunning_ = run;
  // Scheduled ticks are not cancelled, only outdated. Without the new number, reloading a running
  // count would leave two chains, each decrementing it.
  uint64_t generation = ++watchdogGeneration_;
  if (!run) return;
  ScheduleTick(generation, board_.clock.Elapsed() + watchdogUnit_);
}

// Absolute times: a tick that runs inside a long Advance schedules the next one a unit after
// itself, not a unit after the end of the advance.
void SuperIoChip::ScheduleTick(uint64_t generation, uint64_t due) {
  std::weak_ptr<SuperIoChip> self = weak_from_this();
  board_.clock.At(due, [self, generation, due] {
    if (auto chip = self.lock()) chip->WatchdogTick(generation, due);
  });
}

void SuperIoChip::WatchdogTick(uint64_t generation, uint64_t due) {
  if (generation != watchdogGeneration_ || !watchdogRunning_) return;
  uint8_t &count = devices_[kWatchdogDevice][kWatchdogCount];
  // The count cannot wrap here, because running requires a nonzero count and each register write
  // of it re-evaluates that. A count of 3 with a unit of 1000 set at time 0 expires at 3000. The
  // activation bits stay set, so writing a new nonzero count starts it again.
  if (--count == 0) {
    watchdogRunning_ = false;
    ++expiries_;
    board_.Note("super-io watchdog expired");
    return;
  }
  ScheduleTick(generation, due + watchdogUnit_);
}

}  // namespace sim
