// The whole plug-in load on the default board: every module's registration steps in their
// fixed order, and the firmware reads the constructors make while loading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/buses/bus_models.h"
#include "sim/buses/smbus_host.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/variable_store.h"
#include "tests/support/brellis_host.h"
#include "tests/support/item_ids.h"

namespace {

using support::BrellisTest;

using support::kTurboProfile;  // always withdrawn

// Every registration step of the twelve modules, in load order (the two empty modules have
// none; support objects are built silently between them).
constexpr uint32_t kSteps[] = {
    // 0x00
    0x000600A0,
    0x00060001,
    0x00060008,
    0x00060009,
    0x00070005,
    0x0006000C,
    // 0x03
    0x030600A0,
    0x03010011,
    0x03010060,
    0x030600F0,
    0x030600F5,
    0x030600F9,
    0x03060013,
    0x03060015,
    0x030600FD,
    0x03060F0A,
    0x030D0012,
    0x030D0022,
    0x030D0026,
    0x030D0028,
    0x03020027,
    0x03020019,
    0x03020034,
    0x03020035,
    0x03020036,
    0x03020037,
    0x03020038,
    0x03020039,
    0x03020061,
    // 0x04
    0x040600A0,
    0x04070010,
    0x04070070,
    0x04060018,
    0x04070078,
    0x040D007D,
    0x040D002B,
    0x0406002C,
    // 0x06
    0x060600A0,
    0x06030012,
    0x06030015,
    0x06030014,
    0x06040013,
    0x06040073,
    0x06020011,
    0x06020061,
    0x06020062,
    0x06020063,
    0x06020064,
    // 0x09
    0x090600A0,
    0x09060001,
    0x09080000,
    // 0x0B
    0x0B0600A0,
    0x0B060001,
    0x0B060024,
    0x0B070060,
    0x0B070061,
    0x0B070062,
    0x0B070063,
    0x0B070064,
    0x0B070065,
    0x0B070066,
    0x0B070067,
    0x0B070068,
    0x0B070069,
    0x0B070070,
    0x0B070071,
    0x0B070072,
    0x0B070073,
    0x0B070074,
    0x0B070075,
    0x0B060055,
    // 0x0E
    0x0E0600A0,
    0x0E080020,
    0x0E08002A,
    // 0x10
    0x100600A0,
    0x10070002,
    0x10080003,
    0x10080004,
    // 0x11
    0x110600A0,
    0x11060007,
    // 0x13
    0x13060050,
};
static_assert(std::size(kSteps) == 81);

// A firmware variable read: name, offset, size.
struct Read {
  std::u16string name;
  uint32_t offset;
  uint32_t size;
  bool operator==(const Read &) const = default;
};

class FullLoad : public BrellisTest {};

TEST_F(FullLoad, EveryModuleRegistersInOrderOnTheDefaultBoard) {
  Load();
  std::vector<std::string> expected;
  std::vector<uint32_t> registered;
  for (uint32_t id : kSteps) {
    expected.push_back(support::TraceLine("to initialize item %08X\r\n", id));
    if (id == kTurboProfile) {
      expected.push_back(support::TraceLine("register internal item %08X\r\n", id));
    } else {
      expected.push_back(support::TraceLine("register item %08X\r\n", id));
      registered.push_back(id);
    }
  }
  std::vector<std::string> steps;
  for (const auto &t : Traces())
    if (t.rfind("to initialize item ", 0) == 0 || t.rfind("register item ", 0) == 0 ||
        t.rfind("register internal item ", 0) == 0)
      steps.push_back(t);
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(registered.size(), 80u);
  EXPECT_EQ(RegisteredIds(), registered);
}

TEST_F(FullLoad, ConstructorsReadTheirVariablesInOrderAndWriteNothing) {
  Load();
  // Group 0x03's core counts and lowest efficient ratio, group 0x04's two fan minimums,
  // group 0x0E's two stored levels, group 0x13's lighting switch.
  const std::vector<Read> expected = {
      {u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", 0, 1},
      {u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", 1, 1},
      {u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", 11, 1},
      {u"ZorvQuilloSetupData", 7, 1},
      {u"ZorvQuilloSetupData", 31, 1},
      {u"VARSTORE_OCMR_SETTINGS_NAME", 1182, 1},
      {u"VARSTORE_OCMR_SETTINGS_NAME", 1195, 1},
      {u"SetupLedData", 9, 1},
  };
  std::vector<Read> reads;
  for (const auto &r : Board().Get<sim::BiosMailboxModel>().Requests()) {
    EXPECT_TRUE(r.isRead) << sim::Narrow(r.name) << " " << r.fieldOffset;
    EXPECT_TRUE(r.carriedOut) << sim::Narrow(r.name) << " " << r.fieldOffset;
    reads.push_back({r.name, r.fieldOffset, r.fieldSize});
  }
  EXPECT_EQ(reads, expected);
  // The regulator items only read the regulators while loading.
  EXPECT_TRUE(sim::CpuRegulator(Board()).writes.empty());
  EXPECT_TRUE(sim::SecondRegulator(Board()).writes.empty());
}

}  // namespace
