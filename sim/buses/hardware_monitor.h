// The Super I/O's hardware monitor: sixteen banks of 256 registers behind 0x295/0x296, the bank
// chosen by the low nibble of register 0x4E (the same register in every bank), and the sensor
// window at 0x0A00-0x0AFF, whose ports read the current temperatures, fan tachometer bytes and
// voltage bytes.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "sim/port_bus.h"

namespace sim {

class Board;

class HardwareMonitor : public PortDevice {
 public:
  static constexpr uint16_t kIndexPort = 0x295;
  static constexpr uint16_t kDataPort = 0x296;
  static constexpr uint8_t kBankSelect = 0x4E;
  static constexpr uint8_t kDefaultBankSelect = 0x80;
  static constexpr uint16_t kWindowBase = 0x0A00;
  static constexpr uint16_t kWindowLast = 0x0AFF;

  // Window offsets of the board's sensors.
  static constexpr uint8_t kCpuTemperature = 0x71;
  static constexpr uint8_t kCpuPackageTemperature = 0x52;
  static constexpr uint8_t kMotherboardTemperature = 0x10;
  static constexpr uint8_t kCpuFanHigh = 0x3C;  // low byte at the next offset
  static constexpr uint8_t kChassisFanHigh = 0x3A;
  static constexpr uint8_t kCpuCoreVoltage = 0x00;  // 8 mV a step
  static constexpr uint8_t kPlus12Voltage = 0x04;   // 8 mV a step, behind a 12:1 divider
  static constexpr uint8_t kPlus5Voltage = 0x01;    // 8 mV a step, behind a 5:1 divider
  static constexpr uint8_t kPlus33Voltage = 0x03;   // 16 mV a step
  static constexpr uint8_t kDramVoltage = 0x0A;     // 16 mV a step

  // The readings of a freshly powered board: 45, 48 and 36 degrees; fans at 1500 and 1100
  // RPM; core 1.2 V, +12 V, +5 V, +3.3 V and DRAM 1.2 V.
  struct DefaultReading {
    uint8_t offset;
    uint8_t value;
  };
  static constexpr DefaultReading kDefaultReadings[] = {
      {kCpuTemperature, 45},       {kCpuPackageTemperature, 48}, {kMotherboardTemperature, 36},
      {kCpuFanHigh, 0x05},         {kCpuFanHigh + 1, 0xDC},      {kChassisFanHigh, 0x04},
      {kChassisFanHigh + 1, 0x4C}, {kCpuCoreVoltage, 135},       {kPlus12Voltage, 125},
      {kPlus5Voltage, 125},        {kPlus33Voltage, 206},        {kDramVoltage, 75},
  };

  explicit HardwareMonitor(Board &board);
  // Claims 0x295-0x296 and the sensor window on the board's port bus.
  static std::shared_ptr<HardwareMonitor> Attach(Board &board);

  uint32_t Read(uint16_t port, uint8_t width) override;
  void Write(uint16_t port, uint32_t value, uint8_t width) override;
  // The kept upper nibble of the bank select, every bank and the sensor window; the index
  // and the selected bank stay as the last access left them.
  std::vector<uint8_t> State() const override;

  uint8_t BankSelect() const { return bankSelect_; }
  uint8_t SelectedBank() const { return bankSelect_ & 0x0F; }
  void SetBankSelect(uint8_t value) { bankSelect_ = value; }
  // A bank's register (register 0x4E is the bank select in every bank).
  uint8_t Register(uint8_t bank, uint8_t reg) const;
  void SetRegister(uint8_t bank, uint8_t reg, uint8_t value);

  // The sensor window, byte by byte, and in the readings' own units.
  uint8_t Reading(uint8_t offset) const { return window_[offset]; }
  void SetReading(uint8_t offset, uint8_t value) { window_[offset] = value; }
  void SetTemperature(uint8_t offset, int8_t celsius) {
    window_[offset] = static_cast<uint8_t>(celsius);
  }
  void SetFanTachometer(uint8_t highOffset, uint16_t rpm);

  // Off by default: temperatures wander by up to a degree and fans by a few RPM over virtual
  // time, so that a display refreshed on a live board shows something moving.
  void SetDrift(bool on) { drift_ = on; }

 private:
  uint8_t WindowRead(uint8_t offset) const;
  Board &board_;
  uint8_t index_ = 0;
  uint8_t bankSelect_ = kDefaultBankSelect;
  std::array<std::array<uint8_t, 256>, 16> banks_{};
  std::array<uint8_t, 256> window_{};
  bool drift_ = false;
};

}  // namespace sim
