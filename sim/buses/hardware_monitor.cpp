/*
 * Answers two port ranges from one object: an index/data pair that reaches the banked registers,
 * and a sensor window that ports can only read. Setters change the stored readings directly, while
 * drift is added as a port reads the window and is never stored, so Reading and State give the
 * steady values.
 */
#include "sim/buses/hardware_monitor.h"

#include "sim/board.h"

namespace sim {

HardwareMonitor::HardwareMonitor(Board &board) : board_(board) {
  for (const DefaultReading &r : kDefaultReadings) window_[r.offset] = r.value;
}

std::shared_ptr<HardwareMonitor> HardwareMonitor::Attach(Board &board) {
  auto monitor = std::make_shared<HardwareMonitor>(board);
  board.ports.Attach(kIndexPort, kDataPort, monitor);
  board.ports.Attach(kWindowBase, kWindowLast, monitor);
  return monitor;
}

uint8_t HardwareMonitor::Register(uint8_t bank, uint8_t reg) const {
  return reg == kBankSelect ? bankSelect_ : banks_[bank & 0x0F][reg];
}

void HardwareMonitor::SetRegister(uint8_t bank, uint8_t reg, uint8_t value) {
  if (reg == kBankSelect)
    bankSelect_ = value;
  else
    banks_[bank & 0x0F][reg] = value;
}

void HardwareMonitor::SetFanTachometer(uint8_t highOffset, uint16_t rpm) {
  window_[highOffset] = static_cast<uint8_t>(rpm >> 8);
  // The high byte goes first: 1500 RPM is 0x05DC, stored as 0x05 and then 0xDC.
  window_[static_cast<uint8_t>(highOffset + 1)] = static_cast<uint8_t>(rpm);
}

uint8_t HardwareMonitor::WindowRead(uint8_t offset) const {
  uint8_t value = window_[offset];
  if (!drift_) return value;
  // A slow triangle over virtual seconds: -1, 0, +1, 0 degrees; fan low bytes -3 to +3.
  uint32_t phase = (board_.clock.Now() / 1000) % 4;
  int step = phase == 0 ? -1 : phase == 2 ? 1 : 0;
  switch (offset) {
    case kCpuTemperature:
    case kCpuPackageTemperature:
    case kMotherboardTemperature:
      return static_cast<uint8_t>(value + step);
    case kCpuFanHigh + 1:
    case kChassisFanHigh + 1:
      // Just the low byte moves, with no carry into the high one, so values that three steps could
      // wrap are left still. 0xDC swings from 0xD9 to 0xDF, which is 1497 to 1503 RPM.
      return value >= 3 && value <= 0xFC ? static_cast<uint8_t>(value + 3 * step) : value;
    default:
      return value;
  }
}

std::vector<uint8_t> HardwareMonitor::State() const {
  // Byte 0 is the nibble, register r of bank b is byte 1 + 256 * b + r, and the window starts at
  // byte 4097.
  std::vector<uint8_t> out{static_cast<uint8_t>(bankSelect_ & 0xF0)};
  for (const auto &bank : banks_) out.insert(out.end(), bank.begin(), bank.end());
  out.insert(out.end(), window_.begin(), window_.end());
  return out;
}

uint32_t HardwareMonitor::Read(uint16_t port, uint8_t) {
  // The window lies above both other ports, so one comparison separates them.
  if (port >= kWindowBase) return WindowRead(static_cast<uint8_t>(port - kWindowBase));
  if (port == kIndexPort) return index_;
  return Register(SelectedBank(), index_);
}

void HardwareMonitor::Write(uint16_t port, uint32_t value, uint8_t) {
  uint8_t byte = static_cast<uint8_t>(value);
  if (port == kIndexPort)
    index_ = byte;
  else if (port == kDataPort)
    SetRegister(SelectedBank(), index_, byte);
  // The window is read-only.
}

}  // namespace sim
