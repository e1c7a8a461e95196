// The board-bus device models' own semantics, through the driver entry points: the Super I/O
// key, its registers, pins and watchdog; the monitor's banks and window; the SMBus semaphore,
// status bits and devices.
#include "sim/buses/bus_models.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/ferrox.h"
#include "sim/board.h"
#include "sim/buses/chipset_gpio.h"
#include "sim/buses/hardware_monitor.h"
#include "sim/buses/smbus_host.h"
#include "sim/buses/super_io_chip.h"
#include "sim/firmware/pci_space.h"

namespace {

using sim::HardwareMonitor;
using sim::SmbusHostController;
using sim::SuperIoChip;

uint8_t In(uint16_t port) {
  uint32_t v = 0;
  GetPortVal(port, &v, 1);
  return static_cast<uint8_t>(v);
}
void Out(uint16_t port, uint8_t value) { SetPortVal(port, value, 1); }

class BusModels : public ::testing::Test {
 protected:
  void SetUp() override { sim::InstallDefaultBoard(sim::board()); }
  sim::Board &B() { return sim::board(); }
  SuperIoChip &Chip() { return B().Get<SuperIoChip>(); }
  HardwareMonitor &Monitor() { return B().Get<HardwareMonitor>(); }
  SmbusHostController &Host() { return B().Get<SmbusHostController>(); }
  void SioWrite(uint8_t device, uint8_t reg, uint8_t value) {
    Out(0x2E, 0x87);
    Out(0x2E, 0x87);
    Out(0x2E, 0x07);
    Out(0x2F, device);
    Out(0x2E, reg);
    Out(0x2F, value);
    Out(0x2E, 0xAA);
  }
};

TEST_F(BusModels, SuperIoOpensOnlyForTheTwoByteKey) {
  struct Case {
    const char *what;
    std::vector<uint8_t> indexWrites;
    bool open;
  } cases[] = {
      {"key", {0x87, 0x87}, true},
      {"one key byte", {0x87}, false},
      {"broken key", {0x87, 0x55, 0x87}, false},
      {"key after noise", {0x55, 0x87, 0x87}, true},
      {"key then exit", {0x87, 0x87, 0xAA}, false},
      {"exit alone", {0xAA}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    sim::InstallDefaultBoard(B());
    for (uint8_t b : c.indexWrites) Out(0x2E, b);
    EXPECT_EQ(Chip().InConfigMode(), c.open);
  }
  // Closed, the chip ignores data writes and reads all ones.
  sim::InstallDefaultBoard(B());
  Out(0x2E, 0x07);
  Out(0x2F, 0x08);
  EXPECT_EQ(Chip().SelectedDevice(), 0);
  EXPECT_EQ(In(0x2F), 0xFF);
  // Open: 0x07 selects the device, registers from 0x30 belong to it, those below are global.
  SioWrite(0x08, 0xF9, 0x11);
  SioWrite(0x09, 0xF9, 0x22);
  SioWrite(0x08, 0x28, 0x33);
  EXPECT_EQ(Chip().Register(0x08, 0xF9), 0x11);
  EXPECT_EQ(Chip().Register(0x09, 0xF9), 0x22);
  EXPECT_EQ(Chip().Register(0x07, 0x28), 0x33);
  EXPECT_FALSE(Chip().InConfigMode());
}

TEST_F(BusModels, GpioDataRegisterReadsInputsFromOutsideAndOutputsFromTheLatch) {
  // Group 5 (device 0x09, direction 0xF4, data 0xF5): pin 50 output high, pin 51 input.
  Chip().SetRegister(0x0F, 0xE4, 0xFC);
  Chip().SetRegister(0x09, 0x30, 0x08);
  Chip().SetRegister(0x09, 0xF4, 0xFE);
  Chip().SetRegister(0x09, 0xF5, 0x01);
  Chip().SetPinInput(51, true);
  Chip().SetPinInput(50, false);  // an output ignores the outside level
  EXPECT_TRUE(Chip().PinDrivesHigh(50));
  EXPECT_FALSE(Chip().PinIsOutput(51));
  Out(0x2E, 0x87);
  Out(0x2E, 0x87);
  Out(0x2E, 0x07);
  Out(0x2F, 0x09);
  Out(0x2E, 0xF5);
  EXPECT_EQ(In(0x2F), 0x03);
  Out(0x2E, 0xAA);
  // Given back to its other function, the pin drives nothing.
  Chip().SetRegister(0x0F, 0xE4, 0xFD);
  EXPECT_FALSE(Chip().PinIsGpio(50));
  EXPECT_FALSE(Chip().PinDrivesHigh(50));
}

TEST_F(BusModels, WatchdogCountsDownOnTheVirtualClock) {
  SioWrite(0x08, 0x30, 0x10);  // activated, not yet allowed to run
  SioWrite(0x08, 0xF9, 3);
  B().clock.Advance(5000);
  EXPECT_FALSE(Chip().WatchdogRunning());
  EXPECT_EQ(Chip().WatchdogCount(), 3);
  SioWrite(0x0D, 0xF0, 0x08);
  EXPECT_TRUE(Chip().WatchdogRunning());
  B().clock.Advance(1999);
  EXPECT_EQ(Chip().WatchdogCount(), 2);
  SioWrite(0x08, 0xF9, 3);  // a new count restarts the countdown
  B().clock.Advance(2999);
  EXPECT_EQ(Chip().WatchdogCount(), 1);
  EXPECT_EQ(Chip().WatchdogExpiries(), 0u);
  B().clock.Advance(1);
  EXPECT_EQ(Chip().WatchdogCount(), 0);
  EXPECT_EQ(Chip().WatchdogExpiries(), 1u);
  EXPECT_FALSE(Chip().WatchdogRunning());
  EXPECT_EQ(B().log.Filter(sim::Op::Note).back().text, "super-io watchdog expired");
  // Disarmed before it reaches zero: it stops where it was.
  SioWrite(0x08, 0xF9, 2);
  B().clock.Advance(1000);
  SioWrite(0x08, 0x30, 0x00);
  B().clock.Advance(10000);
  EXPECT_EQ(Chip().WatchdogCount(), 1);
  EXPECT_EQ(Chip().WatchdogExpiries(), 1u);
}

TEST_F(BusModels, MonitorBankSelectIsOneRegisterInEveryBank) {
  EXPECT_EQ(Monitor().BankSelect(), HardwareMonitor::kDefaultBankSelect);
  Out(0x295, 0x4E);
  Out(0x296, 0x82);
  Out(0x295, 0x1D);
  Out(0x296, 0x5A);
  Out(0x295, 0x4E);
  Out(0x296, 0x81);
  Out(0x295, 0x1D);
  EXPECT_EQ(In(0x296), 0x00) << "bank 1 has its own register";
  Out(0x295, 0x4E);
  EXPECT_EQ(In(0x296), 0x81);
  EXPECT_EQ(Monitor().Register(2, 0x1D), 0x5A);
  EXPECT_EQ(Monitor().Register(2, 0x4E), 0x81);
}

TEST_F(BusModels, SensorWindowReadsTheReadingsAndDriftsOnlyWhenAsked) {
  for (const auto &r : HardwareMonitor::kDefaultReadings)
    EXPECT_EQ(In(static_cast<uint16_t>(0x0A00 + r.offset)), r.value) << int(r.offset);
  Monitor().SetFanTachometer(HardwareMonitor::kCpuFanHigh, 3600);
  EXPECT_EQ(In(0x0A3C), 0x0E);
  EXPECT_EQ(In(0x0A3D), 0x10);
  Monitor().SetTemperature(HardwareMonitor::kMotherboardTemperature, -10);
  EXPECT_EQ(In(0x0A10), 0xF6);
  Out(0x0A10, 0x00);
  EXPECT_EQ(In(0x0A10), 0xF6) << "the window is read-only";

  std::set<uint8_t> seen;
  for (int second = 0; second < 8; ++second) {
    seen.insert(In(0x0A71));
    B().clock.Advance(1000);
  }
  EXPECT_EQ(seen, (std::set<uint8_t>{45}));
  Monitor().SetDrift(true);
  for (int second = 0; second < 8; ++second) {
    seen.insert(In(0x0A71));
    B().clock.Advance(1000);
  }
  EXPECT_EQ(seen, (std::set<uint8_t>{44, 45, 46}));
}

TEST_F(BusModels, SmbusSemaphoreAndStatusBits) {
  const uint16_t status = Host().IoBase();
  EXPECT_EQ(sim::board().Get<sim::PciConfigSpace>().Read16(0, 31, 4, 0x20),
            SmbusHostController::kDefaultIoBase | 1);
  // The first read finds it clear and takes it; the next sees it taken.
  EXPECT_EQ(In(status), 0x00);
  EXPECT_EQ(In(status), 0x40);
  EXPECT_TRUE(Host().SemaphoreTaken());
  // 0xBF clears every write-one-to-clear bit but the semaphore; 0x40 frees it.
  Host().FailNextTransaction(0x9E);
  Out(status + 2, 0x48);
  EXPECT_EQ(In(status), 0xDE);
  Out(status, 0xBF);
  EXPECT_EQ(In(status), 0x40);
  Out(status, 0x40);
  EXPECT_FALSE(Host().SemaphoreTaken());
  // Held by another agent for 3 ms: reads see it set until then, then take it.
  Host().HoldSemaphoreElsewhere(3);
  EXPECT_EQ(In(status), 0x40);
  EXPECT_FALSE(Host().SemaphoreTaken());
  B().clock.Advance(3);
  EXPECT_EQ(In(status), 0x00);
  EXPECT_TRUE(Host().SemaphoreTaken());
}

TEST_F(BusModels, SmbusByteDataReachesTheDeviceAfterItsBusyPolls) {
  const uint16_t base = Host().IoBase();
  Host().SetBusyPolls(2);
  sim::SecondRegulator(B()).SetRegister(3, 0x84);
  Out(base + 3, 3);
  Out(base + 4, 0x21);  // device 0x10, read
  Out(base + 2, 0x48);
  EXPECT_EQ(In(base) & 0x03, 0x01) << "busy";
  EXPECT_EQ(In(base) & 0x03, 0x01);
  EXPECT_EQ(In(base) & 0x03, 0x02) << "done";
  EXPECT_EQ(In(base + 5), 0x84);
  // Nobody at the address: a device error, without completion.
  Out(base, 0xFF);
  Out(base + 4, 0x66);
  Out(base + 2, 0x48);
  In(base);
  In(base);
  EXPECT_EQ(In(base) & 0x9E, 0x04);
  ASSERT_EQ(Host().Transactions().size(), 2u);
  EXPECT_EQ(Host().Transactions()[0].data, 0x84);
}

TEST_F(BusModels, BoardIdMovesTheCpuRegulator) {
  auto &pads = B().Get<sim::ChipsetGpio>();
  EXPECT_EQ(pads.BoardId(), 0);
  EXPECT_NE(Host().Device(0x20), nullptr);
  sim::SetRegulatorVariant(B(), 1);
  EXPECT_EQ(pads.BoardId(), 4);
  EXPECT_EQ(Host().Device(0x20), nullptr);
  EXPECT_EQ(Host().Device(0x21), &sim::CpuRegulator(B()));
  sim::SetBoardId(B(), 0);
  EXPECT_EQ(Host().Device(0x20), &sim::CpuRegulator(B()));
  EXPECT_EQ(Host().Device(0x10), &sim::SecondRegulator(B()));
}

}  // namespace
