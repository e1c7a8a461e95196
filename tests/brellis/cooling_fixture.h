// Fixture of the sensor, fan-control and watchdog tests: the plug-in loaded on the default
// board, its callbacks driven with data blocks, the Super I/O traffic of each call decoded,
// and after every callback the check that nothing stayed mapped and the controller was
// left out of configuration mode.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/buses/chipset_gpio.h"
#include "sim/buses/hardware_monitor.h"
#include "sim/buses/super_io_chip.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/global_lock.h"
#include "sim/firmware/variable_store.h"
#include "tests/support/brellis_host.h"
#include "tests/support/super_io_log.h"

namespace cooling {

class CoolingTest : public support::BrellisTest {
 protected:
  sim::BiosMailboxModel &Mailbox() { return Board().Get<sim::BiosMailboxModel>(); }
  sim::FirmwareLockAgent &Agent() { return Board().Get<sim::FirmwareLockAgent>(); }
  void SetFanSetup(uint32_t offset, uint8_t value) {
    Board().Get<sim::VariableStore>().SetByte(sim::guids::kSetup, u"ZorvQuilloSetupData", offset,
                                              value);
  }
  uint8_t FanSetup(uint32_t offset) {
    return *Board().Get<sim::VariableStore>().Byte(sim::guids::kSetup, u"ZorvQuilloSetupData",
                                                   offset);
  }
  void SetFanFeatures(uint32_t offset, uint8_t value) {
    Board().Get<sim::VariableStore>().SetByte(sim::guids::kSetup, u"ZorvFanSetupFeatures", offset,
                                              value);
  }

  // The simulated Super I/O, its hardware monitor and the chipset's GPIO pads.
  sim::SuperIoChip &Chip() { return Board().Get<sim::SuperIoChip>(); }
  sim::HardwareMonitor &Monitor() { return Board().Get<sim::HardwareMonitor>(); }
  sim::ChipsetGpio &Pads() { return Board().Get<sim::ChipsetGpio>(); }
  void SetWindow(uint8_t offset, uint8_t value) { Monitor().SetReading(offset, value); }
  uint8_t Sio(uint8_t device, uint8_t reg) { return Chip().Register(device, reg); }
  void SetSio(uint8_t device, uint8_t reg, uint8_t value) {
    Chip().SetRegister(device, reg, value);
  }
  uint8_t Hwm(uint8_t bank, uint8_t reg) { return Monitor().Register(bank, reg); }
  void SetHwm(uint8_t bank, uint8_t reg, uint8_t value) { Monitor().SetRegister(bank, reg, value); }

  // Loads the plug-in and forgets what the load did.
  void LoadFresh() {
    Load();
    Mailbox().ClearRequests();
    Board().log.Clear();
    Board().system.debugOutput.clear();
  }
  // The Super I/O operations since the log was last cleared, with "lock" at each mapping of
  // the FACS (the Global Lock taken, then released).
  std::vector<std::string> Ops() {
    return support::SuperIoOperations(Board().log.Entries(), sim::AcpiTables::kFacs);
  }
  // Clears the log between two calls of one test.
  void ClearLog() {
    Board().log.Clear();
    Mailbox().ClearRequests();
    Board().system.debugOutput.clear();
  }

  // Callbacks, each followed by the after-call checks.
  ItemStatus Get(uint32_t id, uint32_t value = 0) { return Checked(Item(id).Get(value)); }
  ItemStatus Set(uint32_t id, uint32_t value, uint32_t operation = 0) {
    return Checked(Item(id).Set(value, operation));
  }
  // A call with a data block: dataBuffer points at buffer (or is null when null is set),
  // dataSize is given apart so that it can differ from the buffer's length.
  ItemStatus GetData(uint32_t id, uint32_t value, std::vector<uint8_t> &buffer, uint32_t dataSize,
                     bool null = false) {
    return Call(Item(id).callbacks.getItem, value, buffer, dataSize, null);
  }
  ItemStatus SetData(uint32_t id, std::vector<uint8_t> &buffer, uint32_t dataSize,
                     bool null = false) {
    return Call(Item(id).callbacks.setItem, 0, buffer, dataSize, null);
  }

  static std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
  }
  static uint32_t WordAt(const std::vector<uint8_t> &bytes, size_t index) {
    uint32_t w = 0;
    for (int i = 3; i >= 0; --i) w = (w << 8) | bytes.at(4 * index + i);
    return w;
  }

  // Nothing mapped and the controller out of configuration mode after every callback.
  ItemStatus Checked(ItemStatus status) {
    EXPECT_TRUE(Board().memory.LiveMappings().empty()) << "mapping left by a callback";
    EXPECT_FALSE(Chip().InConfigMode()) << "Super I/O left in configuration mode";
    EXPECT_FALSE(support::LeftInConfigurationMode(Board().log.Entries()))
        << "Super I/O left half-way into configuration mode";
    return status;
  }

 private:
  ItemStatus Call(ItemStatus *(*callback)(ItemStatus *), uint32_t value,
                  std::vector<uint8_t> &buffer, uint32_t dataSize, bool null) {
    ItemStatus s{};
    s.result = 0x5A5A;
    s.value = value;
    s.reserved1 = 0x11111111;
    s.dataSize = dataSize;
    s.dataBuffer = null ? nullptr : buffer.data();
    EXPECT_EQ(callback(&s), &s);
    EXPECT_EQ(s.reserved1, 0x11111111u);
    return Checked(s);
  }
};

}  // namespace cooling
