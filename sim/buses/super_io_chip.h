// The Super I/O controller's configuration side at 0x2E/0x2F: the entry key (0x87 twice) and
// exit key (0xAA), logical-device select through register 0x07, a register file per logical
// device, its GPIO pins and its watchdog, which counts down on the board's virtual clock.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "sim/port_bus.h"

namespace sim {

class Board;

class SuperIoChip : public PortDevice, public std::enable_shared_from_this<SuperIoChip> {
 public:
  static constexpr uint16_t kIndexPort = 0x2E;
  static constexpr uint16_t kDataPort = 0x2F;
  static constexpr uint8_t kEntryKey = 0x87;
  static constexpr uint8_t kExitKey = 0xAA;
  static constexpr uint8_t kDeviceSelect = 0x07;
  // Registers below 0x30 are the chip's global ones, the same whichever device is selected.
  static constexpr uint8_t kFirstDeviceRegister = 0x30;
  static constexpr uint8_t kActivate = 0x30;
  static constexpr uint8_t kGpioBitsDevice = 0x0F;  // a set bit gives the pin to its other function

  // Watchdog: device 0x08 register 0x30 bit 4 activates it, device 0x0D register 0xF0 bit 3
  // lets it run, device 0x08 register 0xF9 is the count (writing it reloads the countdown).
  static constexpr uint8_t kWatchdogDevice = 0x08;
  static constexpr uint8_t kWatchdogActivateBit = 0x10;
  static constexpr uint8_t kWatchdogCount = 0xF9;
  static constexpr uint8_t kWatchdogControlDevice = 0x0D;
  static constexpr uint8_t kWatchdogControl = 0xF0;
  static constexpr uint8_t kWatchdogArmedBit = 0x08;

  explicit SuperIoChip(Board &board);
  // Claims 0x2E and 0x2F on the board's port bus.
  static std::shared_ptr<SuperIoChip> Attach(Board &board);

  uint32_t Read(uint16_t port, uint8_t width) override;
  void Write(uint16_t port, uint32_t value, uint8_t width) override;
  // Configuration mode and key state, every register but the index and the logical-device
  // select (which stay as the last access left them), the pin inputs and the watchdog.
  std::vector<uint8_t> State() const override;

  // Configuration mode: on after the two-byte key, off after the exit key.
  bool InConfigMode() const { return configMode_; }
  uint8_t SelectedDevice() const { return global_[kDeviceSelect]; }
  // Registers as the chip holds them (a global register for one below 0x30); setting one
  // runs the same rules as a write through the ports, without a log entry.
  uint8_t Register(uint8_t device, uint8_t reg) const;
  void SetRegister(uint8_t device, uint8_t reg, uint8_t value);

  // GPIO pin number = group * 10 + bit, groups 0-9.
  // The level an outside circuit puts on a pin; a pin set as an input reads it.
  void SetPinInput(uint8_t pin, bool high);
  // The pin is a GPIO: its device 0x0F bit clear and its logical device activated.
  bool PinIsGpio(uint8_t pin) const;
  bool PinIsOutput(uint8_t pin) const;  // direction bit 0
  // What the pin drives: its data bit when it is a GPIO output, else false.
  bool PinDrivesHigh(uint8_t pin) const;

  // The watchdog counts once per unit (1000 virtual milliseconds by default).
  void SetWatchdogUnitMilliseconds(uint32_t milliseconds) {
    watchdogUnit_ = milliseconds == 0 ? 1 : milliseconds;
  }
  bool WatchdogRunning() const { return watchdogRunning_; }
  uint8_t WatchdogCount() const { return Register(kWatchdogDevice, kWatchdogCount); }
  // Times the count reached zero while the watchdog ran (the board would reset).
  uint32_t WatchdogExpiries() const { return expiries_; }

 private:
  struct PinPlace {
    uint8_t device0FRegister, device, activateMask, directionRegister, dataRegister;
  };
  static bool Place(uint8_t pin, PinPlace &place, uint8_t &bit);
  uint8_t &Cell(uint8_t device, uint8_t reg);
  uint8_t DataRegisterRead(uint8_t device, uint8_t reg) const;
  void AfterWrite(uint8_t device, uint8_t reg);
  void UpdateWatchdog(bool reload);
  void ScheduleTick(uint64_t generation, uint64_t due);
  void WatchdogTick(uint64_t generation, uint64_t due);

  Board &board_;
  bool configMode_ = false;
  bool keyHalf_ = false;  // the first 0x87 arrived
  uint8_t index_ = 0;
  std::array<uint8_t, 0x30> global_{};
  std::array<std::array<uint8_t, 256>, 256> devices_{};
  std::array<uint8_t, 10> pinInputs_{};  // one byte per group, bit per pin
  uint32_t watchdogUnit_ = 1000;
  bool watchdogRunning_ = false;
  uint64_t watchdogGeneration_ = 0;
  uint32_t expiries_ = 0;
};

}  // namespace sim
