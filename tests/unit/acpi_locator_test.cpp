// The ACPI table locator shared by both libraries: the root-pointer road, the
// firmware-table service road, and the PM1a event block, through a fresh copy each test.
#include <cstring>
#include <vector>

#include "sim/firmware/acpi_tables.h"
#include "tests/unit/platform_probe.h"

namespace {

using probe::ProbeTest;
using sim::AcpiTables;
using sim::Signature;

constexpr uint32_t kFacp = Signature("FACP");

class AcpiLocator : public ProbeTest {
 protected:
  AcpiTables &Acpi() { return Board().Get<AcpiTables>(); }
  size_t BiosAreaMaps() { return MapAttemptsAt(AcpiTables::kBiosAreaBase); }
};

TEST_F(AcpiLocator, RootPointerAtAnOddOffsetIsAccepted) {
  Acpi().Edit().rsdpOffset = 0x1FFE3;  // near the end, not a multiple of 16
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(F().FindAcpiTable(kFacp), AcpiTables::kFadt);
  // The scan runs once: a second lookup goes straight to the RSDT.
  EXPECT_EQ(F().FindAcpiTable(kFacp), AcpiTables::kFadt);
  EXPECT_EQ(BiosAreaMaps(), 1u);
  auto maps = Board().log.Filter(sim::Op::Map);
  ASSERT_FALSE(maps.empty());
  EXPECT_EQ(maps[0].width, 0x20000u);
  EXPECT_EQ(MapsAt(AcpiTables::kRsdt), 2u);
}

TEST_F(AcpiLocator, TheLowerOfTwoRootPointersWins) {
  // The real one lower, a stale one naming an empty RSDT above it.
  Acpi().Edit().rsdpOffset = 0x8001;
  Acpi().Edit().extraRootPointers = {
      {0x9003, static_cast<uint32_t>(AcpiTables::kTablesBase + 0x10000)}};
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(F().FindAcpiTable(kFacp), AcpiTables::kFadt);
}

TEST_F(AcpiLocator, TheLowerOfTwoRootPointersWinsEvenWhenItIsStale) {
  Acpi().Edit().rsdpOffset = 0x8001;
  Acpi().Edit().extraRootPointers = {
      {0x4002, static_cast<uint32_t>(AcpiTables::kTablesBase + 0x10000)}};
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(F().FindAcpiTable(kFacp), 0u);
  EXPECT_EQ(MapsAt(AcpiTables::kRsdt), 0u);
}

TEST_F(AcpiLocator, WithoutARootPointerEveryLookupScansAgain) {
  Acpi().Edit().rsdpPresent = false;
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(F().FindAcpiTable(kFacp), 0u);
  EXPECT_EQ(F().FindAcpiTable(kFacp), 0u);
  EXPECT_EQ(BiosAreaMaps(), 2u);
}

TEST_F(AcpiLocator, UnmappableBiosAreaFindsNothing) {
  Board().memory.FailMappingAt(AcpiTables::kBiosAreaBase);
  Load();
  EXPECT_EQ(F().FindAcpiTable(kFacp), 0u);
}

TEST_F(AcpiLocator, UnmappableRsdtFindsNothingButKeepsItsAddress) {
  Board().memory.FailMappingAt(AcpiTables::kRsdt);
  Load();
  EXPECT_EQ(F().FindAcpiTable(kFacp), 0u);
  EXPECT_EQ(F().FindAcpiTable(kFacp), 0u);
  EXPECT_EQ(BiosAreaMaps(), 1u);  // the root pointer was found once and kept
  EXPECT_EQ(MapAttemptsAt(AcpiTables::kRsdt), 2u);
  Board().memory.ClearFaults();
  EXPECT_EQ(F().FindAcpiTable(kFacp), AcpiTables::kFadt);
}

// A separate RSDT of 300 entries: 256 are examined, and a FADT listed 257th is not found.
class LongRsdt : public AcpiLocator {
 protected:
  static constexpr uint64_t kBigRsdt = 0x7FE00000;
  void Build(uint32_t fadtIndex) {
    std::vector<uint32_t> entries(300, static_cast<uint32_t>(AcpiTables::kFacs));
    entries[fadtIndex] = static_cast<uint32_t>(AcpiTables::kFadt);
    Acpi().InstallRsdtAt(kBigRsdt, entries);
  }
};

TEST_F(LongRsdt, OnlyTheFirst256EntriesAreExamined) {
  Build(256);
  Load();
  EXPECT_EQ(F().FindAcpiTable(kFacp), 0u);
  EXPECT_EQ(MapsAt(AcpiTables::kFadt), 0u);
  // The RSDT was mapped for its header and 256 entries.
  for (const auto &m : Board().log.Filter(sim::Op::Map))
    if (m.address == kBigRsdt) {
      EXPECT_EQ(m.width, 1060u);
    }
}

TEST_F(LongRsdt, The256thEntryIsStillSeen) {
  Build(255);
  Load();
  EXPECT_EQ(F().FindAcpiTable(kFacp), AcpiTables::kFadt);
}

TEST_F(AcpiLocator, FadtMissingFromTheRsdtIsFoundThroughItsDsdtField) {
  Acpi().Edit().fadtInRsdt = false;
  Acpi().Edit().extraRsdtEntries = {static_cast<uint32_t>(AcpiTables::kFacs),
                                    static_cast<uint32_t>(AcpiTables::kFadt)};
  Acpi().Rebuild();
  Board().memory.WriteBytes(AcpiTables::kFadt, "FACX", 4);  // not signed FACP
  Load();
  EXPECT_EQ(F().FindAcpiTable(kFacp), AcpiTables::kFadt);
  // For any other signature a missing table is simply missing.
  EXPECT_EQ(F().FindAcpiTable(Signature("SSDT")), 0u);
  EXPECT_EQ(F().FindAcpiTable(Signature("FACS")), AcpiTables::kFacs);
}

TEST_F(AcpiLocator, UnmappableEntryEndsTheWalkWithNothing) {
  Acpi().Edit().fadtInRsdt = false;
  Acpi().Edit().extraRsdtEntries = {0x12345000, static_cast<uint32_t>(AcpiTables::kFadt)};
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(F().FindAcpiTable(kFacp), 0u);
  EXPECT_EQ(MapsAt(AcpiTables::kFadt), 0u);  // the walk never reached the entry after it
}

TEST_F(AcpiLocator, SecondWalkRunsAfterTheFirstEndedAtAnUnmappableEntry) {
  // First entry: a table whose DSDT field points at the DSDT, signed differently; second:
  // an entry that cannot be mapped. The first walk ends at the second entry; the second walk
  // recognises the first entry by its DSDT.
  Acpi().Edit().fadtInRsdt = false;
  Acpi().Edit().extraRsdtEntries = {static_cast<uint32_t>(AcpiTables::kFadt), 0x12345000};
  Acpi().Rebuild();
  Board().memory.WriteBytes(AcpiTables::kFadt, "FACX", 4);
  Load();
  EXPECT_EQ(F().FindAcpiTable(kFacp), AcpiTables::kFadt);
}

class FirmwareTableService : public AcpiLocator {};

TEST_F(FirmwareTableService, PresentServiceIsUsedAndTheBiosAreaNeverMapped) {
  Load();
  std::vector<uint8_t> buffer(4096, 0xEE);
  EXPECT_EQ(F().CopyAcpiTable(kFacp, buffer.data(), 4096), 1);
  EXPECT_EQ(std::memcmp(buffer.data(), "FACP", 4), 0);
  EXPECT_EQ(Board().log.Count(sim::Op::FirmwareTable), 1u);
  auto calls = Board().log.Filter(sim::Op::FirmwareTable);
  EXPECT_EQ(calls[0].address, kFacp);
  EXPECT_EQ(Board().log.Count(sim::Op::Map) + Board().log.Count(sim::Op::MapFailed), 0u);
  EXPECT_EQ(F().GetPm1aEventBlock(), 0x1800u);
  EXPECT_EQ(BiosAreaMaps(), 0u);
  // The module is looked up at every call and never released.
  EXPECT_EQ(Board().log.Count(sim::Op::LoadLibrary), 2u);
}

TEST_F(FirmwareTableService, PresentServiceWithATooSmallBufferFails) {
  Load();
  uint8_t buffer[64];
  EXPECT_EQ(F().CopyAcpiTable(kFacp, buffer, sizeof buffer), 0);
  EXPECT_EQ(BiosAreaMaps(), 0u);
}

TEST_F(FirmwareTableService, FailingServiceFailsWithoutTryingTheOtherRoad) {
  Board().system.service = sim::FirmwareTableService::PresentFailing;
  Load();
  uint8_t buffer[4096];
  EXPECT_EQ(F().CopyAcpiTable(kFacp, buffer, sizeof buffer), 0);
  EXPECT_EQ(F().GetPm1aEventBlock(), 0u);
  EXPECT_EQ(F().GetPm1aEventBlock(), 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::FirmwareTable), 3u);  // tried again each time
  EXPECT_EQ(Board().log.Count(sim::Op::Map) + Board().log.Count(sim::Op::MapFailed), 0u);
}

TEST_F(FirmwareTableService, AbsentServiceCopiesFromMemoryCutToTheBuffer) {
  Board().system.service = sim::FirmwareTableService::Absent;
  Load();
  std::vector<uint8_t> buffer(4096, 0xEE);
  EXPECT_EQ(F().CopyAcpiTable(kFacp, buffer.data(), 100), 1);
  EXPECT_EQ(std::memcmp(buffer.data(), "FACP", 4), 0);
  EXPECT_EQ(buffer[99], Board().memory.Read8(AcpiTables::kFadt + 99));
  EXPECT_EQ(buffer[100], 0xEE);  // cut to the buffer's size
  EXPECT_EQ(BiosAreaMaps(), 1u);
  // A buffer larger than the table receives the table's length only.
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  EXPECT_EQ(F().CopyAcpiTable(kFacp, buffer.data(), 4096), 1);
  EXPECT_EQ(buffer[AcpiTables::kFadtLength - 1],
            Board().memory.Read8(AcpiTables::kFadt + AcpiTables::kFadtLength - 1));
  EXPECT_EQ(buffer[AcpiTables::kFadtLength], 0xEE);
  EXPECT_EQ(F().GetPm1aEventBlock(), 0x1800u);
  EXPECT_EQ(Board().log.Count(sim::Op::FirmwareTable), 0u);
}

TEST_F(FirmwareTableService, AbsentServiceWithAnUnmappableTableFails) {
  Board().system.service = sim::FirmwareTableService::Absent;
  Load();
  ASSERT_EQ(F().FindAcpiTable(kFacp), AcpiTables::kFadt);
  Board().log.Clear();
  Board().memory.FailMappingAt(AcpiTables::kFadt);
  std::vector<uint8_t> buffer(4096, 0xEE);
  EXPECT_EQ(F().CopyAcpiTable(kFacp, buffer.data(), 4096), 0);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(F().GetPm1aEventBlock(), 0u);
}

TEST_F(FirmwareTableService, Kernel32MissingFails) {
  Board().system.kernel32Loadable = false;
  Load();
  uint8_t buffer[4096];
  EXPECT_EQ(F().CopyAcpiTable(kFacp, buffer, sizeof buffer), 0);
  EXPECT_EQ(Board().log.Count(sim::Op::Map), 0u);
}

TEST_F(FirmwareTableService, Pm1aBlockWithoutAFindableFadtIsZeroAndSoughtAgain) {
  Board().system.service = sim::FirmwareTableService::Absent;
  Acpi().Edit().rsdpPresent = false;
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(F().GetPm1aEventBlock(), 0u);
  EXPECT_EQ(F().GetPm1aEventBlock(), 0u);
  EXPECT_EQ(BiosAreaMaps(), 2u);
  // Once the firmware's tables are there, the next call finds and keeps the port.
  Acpi().Edit().rsdpPresent = true;
  Acpi().Rebuild();
  EXPECT_EQ(F().GetPm1aEventBlock(), 0x1800u);
  size_t copies = Board().log.Count(sim::Op::LoadLibrary);
  EXPECT_EQ(F().GetPm1aEventBlock(), 0x1800u);
  EXPECT_EQ(Board().log.Count(sim::Op::LoadLibrary), copies);
}

}  // namespace
