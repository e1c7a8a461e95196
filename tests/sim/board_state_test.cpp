// The board's state copy: each kind of device state it holds shows up as a change, and
// request traffic does not.
#include "sim/board_snapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/board.h"
#include "sim/buses/hardware_monitor.h"
#include "sim/buses/smbus_host.h"
#include "sim/buses/super_io_chip.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/global_lock.h"
#include "sim/firmware/pci_space.h"
#include "sim/firmware/variable_store.h"

namespace {

TEST(BoardState, EachKindOfStateIsSeenAndTrafficIsNot) {
  struct Case {
    const char *what;
    std::function<void(sim::Board &)> change;
    std::string expected;  // the one change line; empty: none
  };
  const Case cases[] = {
      {"a variable byte",
       [](sim::Board &b) {
         b.Get<sim::VariableStore>().SetByte(sim::guids::kSetup, u"Setup", 9, 1);
       },
       "variable EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 \"Setup\": byte 0x9: 0x00 -> 0x01;"},
      {"a PCI register",
       [](sim::Board &b) { b.Get<sim::PciConfigSpace>().Write8(0, 2, 0, 0x40, 0x5A); },
       "memory pci-bus-0: byte 0x10040: 0x00 -> 0x5A;"},
      {"an MSR", [](sim::Board &b) { b.cpu.SetMsr(0x150, 0x102); }, "msr 0x150: added"},
      {"a model's reported state",
       [](sim::Board &b) {
         b.stateReporters["mailbox domains"] = [] { return std::vector<uint8_t>{1}; };
       },
       "model mailbox domains: added"},
      {"a port device's register", [](sim::Board &b) { b.PortWrite(0x1800, 0x20, 1); },
       "port device at 0x1800: byte 0x0: 0x00 -> 0x20;"},
      {"a Super I/O register",
       [](sim::Board &b) { b.Get<sim::SuperIoChip>().SetRegister(0x08, 0xF9, 30); },
       "port device at 0x002E: byte 0x92C: 0x00 -> 0x1E;"},
      {"the SMBus semaphore left taken",
       [](sim::Board &b) { b.PortRead(sim::SmbusHostController::kDefaultIoBase, 1); },
       "port device at 0xEFA0: byte 0x0: 0x00 -> 0x40;"},
      {"selections the last access leaves (Super I/O index and device, monitor bank)",
       [](sim::Board &b) {
         for (uint8_t byte : {0x87, 0x87, 0x07}) b.PortWrite(0x2E, byte, 1);
         b.PortWrite(0x2F, 0x0D, 1);
         b.PortWrite(0x2E, 0xAA, 1);
         b.PortWrite(sim::HardwareMonitor::kIndexPort, sim::HardwareMonitor::kBankSelect, 1);
         b.PortWrite(sim::HardwareMonitor::kDataPort, 0x82, 1);
       },
       ""},
      {"the Global Lock word", [](sim::Board &b) { b.Get<sim::AcpiTables>().SetGlobalLock(2); },
       "memory acpi-tables: byte 0x810: 0x00 -> 0x02;"},
      {"a mailbox request (traffic)",
       [](sim::Board &b) { b.memory.Fill(sim::BiosMailboxModel::kDefaultAddress, 0xAA, 272); }, ""},
      {"a block of the allocation pool (traffic)",
       [](sim::Board &b) {
         uint64_t handle;
         b.memory.Fill(b.allocator.Allocate(4096, handle), 0xAA, 4096);
       },
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sim::Board &b = sim::board();
    sim::InstallDefaultBoard(b);
    sim::BoardSnapshot before = sim::TakeSnapshot(b);
    EXPECT_TRUE(sim::SnapshotChanges(before, sim::TakeSnapshot(b)).empty());
    c.change(b);
    std::vector<std::string> changes = sim::SnapshotChanges(before, sim::TakeSnapshot(b));
    if (c.expected.empty())
      EXPECT_TRUE(changes.empty()) << changes.front();
    else
      EXPECT_EQ(changes, std::vector<std::string>{c.expected});
  }
}

}  // namespace
