// The ACPI table locator as the loaded plug-in uses it: the mailbox lookup walks
// the root pointer and the RSDT; the Global Lock copies the FADT through the firmware-table
// service or, without it, from memory.
#include <gtest/gtest.h>

#include <vector>

#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/bios_mailbox.h"
#include "tests/support/brellis_host.h"
#include "tests/support/item_ids.h"

namespace {

using sim::AcpiTables;
using sim::BiosMailboxModel;
using support::BrellisTest;

using support::kLedSwitch;

class AcpiLookup : public BrellisTest {
 protected:
  AcpiTables &Acpi() { return Board().Get<AcpiTables>(); }
  BiosMailboxModel &Mailbox() { return Board().Get<BiosMailboxModel>(); }
  size_t MapsAt(uint64_t address, uint32_t width = 0) {
    size_t n = 0;
    for (const auto &a : Board().log.Filter(sim::Op::Map))
      if (a.address == address && (width == 0 || a.width == width)) ++n;
    return n;
  }
  // Items of several groups read their bytes while loading: did every such read reach the
  // firmware, the lighting item's among them?
  bool LoadTimeReadReachedTheFirmware() {
    if (Mailbox().Reads(u"SetupLedData", 9) != 1) return false;
    for (const auto &r : Mailbox().Requests())
      if (!r.carriedOut) return false;
    return true;
  }
};

TEST_F(AcpiLookup, LowerOfTwoRootPointersWins) {
  Acpi().Edit().rsdpOffset = 0x2001;
  Acpi().Edit().extraRootPointers = {
      {0x3005, static_cast<uint32_t>(AcpiTables::kTablesBase + 0x10000)}};
  Acpi().Rebuild();
  Load();
  EXPECT_TRUE(LoadTimeReadReachedTheFirmware());
  EXPECT_EQ(Item(kLedSwitch).Get().value, 1u);
}

TEST_F(AcpiLookup, LowerStaleRootPointerHidesTheTables) {
  Acpi().Edit().rsdpOffset = 0x2001;
  Acpi().Edit().extraRootPointers = {
      {0x1005, static_cast<uint32_t>(AcpiTables::kTablesBase + 0x10000)}};
  Acpi().Rebuild();
  Load();
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
  EXPECT_EQ(Item(kLedSwitch).Get().value, 0u);
}

class LongRsdtLookup : public AcpiLookup {
 protected:
  static constexpr uint64_t kBigRsdt = 0x7FE00000;
  void Build(uint32_t fadtIndex) {
    std::vector<uint32_t> entries(260, static_cast<uint32_t>(AcpiTables::kFacs));
    entries[fadtIndex] = static_cast<uint32_t>(AcpiTables::kFadt);
    Acpi().InstallRsdtAt(kBigRsdt, entries);
  }
};

TEST_F(LongRsdtLookup, FadtListed257thIsNotFound) {
  Build(256);
  Load();
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(MapsAt(AcpiTables::kFadt), 0u);
  EXPECT_EQ(Item(kLedSwitch).Get().value, 0u);
}

TEST_F(LongRsdtLookup, FadtListed256thIsFound) {
  Build(255);
  Load();
  EXPECT_TRUE(LoadTimeReadReachedTheFirmware());
}

class ServiceLookup : public AcpiLookup {
 protected:
  // A lighting SetItem after the load: the Global Lock's FADT copy is its only table work.
  ItemStatus SetLedAfterLoad() {
    Load();
    Board().log.Clear();
    Mailbox().ClearRequests();
    return Item(kLedSwitch).Set(0, 0);
  }
};

TEST_F(ServiceLookup, PresentServiceCopiesTheFadtWithoutMappingTables) {
  auto s = SetLedAfterLoad();
  EXPECT_EQ(s.result, RESULT_DONE);
  // Two copies: one for the PM1a port, one for the FACS address; both are kept afterwards.
  EXPECT_EQ(Board().log.Count(sim::Op::FirmwareTable), 2u);
  EXPECT_EQ(MapsAt(AcpiTables::kBiosAreaBase), 0u);
  EXPECT_EQ(MapsAt(AcpiTables::kRsdt), 0u);
  EXPECT_EQ(MapsAt(AcpiTables::kFadt), 0u);
  EXPECT_EQ(MapsAt(AcpiTables::kFacs, 24), 2u);  // acquire and release
  ASSERT_EQ(Mailbox().Requests().size(), 1u);
  EXPECT_EQ(Mailbox().Requests()[0].globalLockWord, 2u);
  // A second SetItem copies nothing more.
  Board().log.Clear();
  EXPECT_EQ(Item(kLedSwitch).Set(1, 0).result, RESULT_DONE);
  EXPECT_EQ(Board().log.Count(sim::Op::FirmwareTable), 0u);
}

TEST_F(ServiceLookup, FailingServiceLeavesTheLockUntakenAndTheItemUnanswered) {
  Board().system.service = sim::FirmwareTableService::PresentFailing;
  auto s = SetLedAfterLoad();
  EXPECT_EQ(s.result, RESULT_NO_ANSWER);
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(MapsAt(AcpiTables::kBiosAreaBase), 0u);  // the other road is not tried
  EXPECT_EQ(MapsAt(AcpiTables::kFacs), 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::Sleep), 0u);
}

TEST_F(ServiceLookup, AbsentServiceCopiesTheFadtFromMemory) {
  Board().system.service = sim::FirmwareTableService::Absent;
  auto s = SetLedAfterLoad();
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(Board().log.Count(sim::Op::FirmwareTable), 0u);
  EXPECT_EQ(MapsAt(AcpiTables::kFadt, 4096), 2u);    // PM1a port and FACS, the buffer's size
  EXPECT_EQ(MapsAt(AcpiTables::kBiosAreaBase), 0u);  // the RSDT was kept from the load
  ASSERT_EQ(Mailbox().Requests().size(), 1u);
  EXPECT_EQ(Mailbox().Requests()[0].globalLockWord, 2u);
}

}  // namespace
