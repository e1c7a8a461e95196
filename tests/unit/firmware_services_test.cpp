// The BIOS mailbox lookup and the ACPI Global Lock through a fresh copy of the
// services each test.
#include <cstring>
#include <string>
#include <vector>

#include "firmware/firmware_variables.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/global_lock.h"
#include "sim/firmware/variable_store.h"
#include "tests/unit/platform_probe.h"

namespace {

using probe::ProbeTest;
using sim::AcpiTables;
using sim::BiosMailboxModel;

constexpr uint32_t kNoMailbox = 0xFFFFFFFF;

class MailboxLookup : public ProbeTest {
 protected:
  AcpiTables &Acpi() { return Board().Get<AcpiTables>(); }
  BiosMailboxModel &Mailbox() { return Board().Get<BiosMailboxModel>(); }
  // Offset of the first "RAMB" within the DSDT as it is now.
  uint32_t RambOffset() {
    auto dsdt = Board().memory.ReadBytes(AcpiTables::kDsdt, Acpi().DsdtLength());
    for (uint32_t i = 0; i + 4 <= dsdt.size(); ++i)
      if (std::memcmp(dsdt.data() + i, "RAMB", 4) == 0) return i;
    ADD_FAILURE() << "no RAMB in the DSDT";
    return 0;
  }
  std::vector<sim::Access> MapsOf(uint64_t address) {
    std::vector<sim::Access> out;
    for (const auto &a : Board().log.Filter(sim::Op::Map))
      if (a.address == address) out.push_back(a);
    return out;
  }
  // The FADT as LocateBiosMailbox maps it (the RSDT walk maps its 36-byte header too).
  size_t FadtMaps() {
    size_t n = 0;
    for (const auto &a : MapsOf(AcpiTables::kFadt)) n += a.width == 127;
    return n;
  }
  uint32_t ReadLed() {
    return F().ReadFirmwareVariable(firmware::kLedSetupName.units, firmware::kSetupGuid, 9, 1);
  }
};

TEST_F(MailboxLookup, FindsTheNamedBufferAndMapsOnlyWhatItReads) {
  Load();
  EXPECT_EQ(F().LocateBiosMailbox(), BiosMailboxModel::kDefaultAddress);
  EXPECT_EQ(FadtMaps(), 1u);
  for (const auto &m : MapsOf(AcpiTables::kFadt)) {
    EXPECT_TRUE(m.width == 36u || m.width == 127u) << m.width;  // never past 127 bytes
  }
  auto dsdt = MapsOf(AcpiTables::kDsdt);
  ASSERT_EQ(dsdt.size(), 2u);
  EXPECT_EQ(dsdt[0].width, 44u);
  EXPECT_EQ(dsdt[1].width, Acpi().DsdtLength());
  // Kept: the next lookup maps nothing.
  size_t maps = Board().log.Count(sim::Op::Map);
  EXPECT_EQ(F().LocateBiosMailbox(), BiosMailboxModel::kDefaultAddress);
  EXPECT_EQ(Board().log.Count(sim::Op::Map), maps);
}

TEST_F(MailboxLookup, FirstOccurrenceWinsEvenWhenItIsAUse) {
  // Store (RAMB, Local0) ahead of the definition; the four bytes after the Local0 byte
  // happen to read as 0x7FEE0000, which is where the library then looks.
  Acpi().Edit().amlPrefix = {0x70, 'R', 'A', 'M', 'B', 0x60, 0x00, 0x00, 0xEE, 0x7F};
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(F().LocateBiosMailbox(), 0x7FEE0000u);
}

TEST_F(MailboxLookup, DefinitionThatEndsExactlyAtTheTableEndIsRead) {
  uint32_t at = RambOffset();
  Acpi().Edit().dsdtLengthOverride = at + 9;
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(F().LocateBiosMailbox(), BiosMailboxModel::kDefaultAddress);
  EXPECT_EQ(MapsOf(AcpiTables::kDsdt).back().width, at + 9);
}

TEST_F(MailboxLookup, FirstMatchWithoutRoomForItsValueMeansNoMailbox) {
  uint32_t at = RambOffset();
  Acpi().Edit().dsdtLengthOverride = at + 8;  // the value's last byte lies beyond the table
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(F().LocateBiosMailbox(), kNoMailbox);
  EXPECT_EQ(MapsOf(AcpiTables::kDsdt).back().width, at + 8);
  Board().log.Clear();
  EXPECT_EQ(ReadLed(), 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
  EXPECT_TRUE(MapsOf(BiosMailboxModel::kDefaultAddress).empty());
}

TEST_F(MailboxLookup, MatchInTheLastFourBytesIsNoMailbox) {
  uint32_t at = RambOffset();
  Acpi().Edit().dsdtLengthOverride = at + 4;
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(F().LocateBiosMailbox(), kNoMailbox);
}

TEST_F(MailboxLookup, TableShorterThanOneDefinitionFindsNothing) {
  for (uint32_t length : {0u, 3u, 8u}) {
    SCOPED_TRACE(length);
    Board().memory.Write32(AcpiTables::kDsdt + 4, length);
    Load();
    Board().log.Clear();
    EXPECT_EQ(F().LocateBiosMailbox(), kNoMailbox);
    // Only the header is mapped; the table itself is too short to hold a definition.
    auto dsdt = MapsOf(AcpiTables::kDsdt);
    ASSERT_EQ(dsdt.size(), 1u);
    EXPECT_EQ(dsdt[0].width, 44u);
    Unload();
  }
}

TEST_F(MailboxLookup, MissingNameOrTablesMeanNoMailbox) {
  Acpi().RemoveName("RAMB");
  Load();
  EXPECT_EQ(F().LocateBiosMailbox(), kNoMailbox);
  Unload();
  Acpi().SetName("RAMB", 0);  // a zero address names no buffer
  Load();
  EXPECT_EQ(F().LocateBiosMailbox(), kNoMailbox);
  Unload();
  Acpi().Edit().rsdpPresent = false;
  Acpi().SetName("RAMB", static_cast<uint32_t>(BiosMailboxModel::kDefaultAddress));
  Load();
  EXPECT_EQ(F().LocateBiosMailbox(), kNoMailbox);
  EXPECT_EQ(ReadLed(), 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
}

TEST_F(MailboxLookup, FailedMappingsMeanNoMailbox) {
  for (uint64_t at : {AcpiTables::kFadt, AcpiTables::kDsdt}) {
    SCOPED_TRACE(at);
    Board().memory.FailMappingAt(at);
    Load();
    EXPECT_EQ(F().LocateBiosMailbox(), kNoMailbox);
    Unload();
    Board().memory.ClearFaults();
  }
  // One mapping of the lookup failing alone. The lookup maps the BIOS area, the RSDT and
  // the FACP entry's header, then the fourth, the FADT's first 127 bytes; the fifth, the
  // DSDT header; the sixth, the whole DSDT.
  struct Step {
    uint64_t number, address;
    uint32_t width;
  };
  for (Step step : {Step{4, AcpiTables::kFadt, 127}, Step{5, AcpiTables::kDsdt, 44},
                    Step{6, AcpiTables::kDsdt, Acpi().DsdtLength()}}) {
    SCOPED_TRACE(step.number);
    Load();
    Board().log.Clear();
    Board().memory.FailMappingNumber(step.number);
    EXPECT_EQ(F().LocateBiosMailbox(), kNoMailbox);
    auto failed = Board().log.Filter(sim::Op::MapFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].address, step.address);
    EXPECT_EQ(failed[0].width, step.width);
    // Tried again at the next call.
    EXPECT_EQ(F().LocateBiosMailbox(), BiosMailboxModel::kDefaultAddress);
    Unload();
  }
}

TEST_F(MailboxLookup, UnmappableMailboxWindowRaisesNoSmi) {
  Board().memory.FailMappingAt(BiosMailboxModel::kDefaultAddress);
  Load();
  Board().log.Clear();
  EXPECT_EQ(ReadLed(), 0u);
  // The copy in failed, so no doorbell; the copy back was still tried.
  EXPECT_EQ(MapAttemptsAt(BiosMailboxModel::kDefaultAddress), 2u);
  F().WriteFirmwareVariable(firmware::kLedSetupName.units, firmware::kSetupGuid, 9, 1, 0);
  EXPECT_EQ(MapAttemptsAt(BiosMailboxModel::kDefaultAddress), 3u);
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(*Board().Get<sim::VariableStore>().Byte(sim::guids::kSetup, u"SetupLedData", 9), 1);
}

TEST_F(MailboxLookup, ReadCopiesTheRequestInRingsAndCopiesBack) {
  Load();
  Board().log.Clear();
  EXPECT_EQ(ReadLed(), 1u);
  auto &requests = Mailbox().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].carriedOut);
  auto smis = Board().log.Filter(sim::Op::Smi);
  ASSERT_EQ(smis.size(), 1u);
  EXPECT_EQ(smis[0].address, 0x90u);
  EXPECT_EQ(smis[0].value, 0xB2u);  // the FADT's SMI command port
  // Two 64 KiB mappings: in and back; none left.
  auto maps = MapsOf(BiosMailboxModel::kDefaultAddress);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0].width, 0x10000u);
  EXPECT_TRUE(Board().memory.LiveMappings().empty());
}

TEST_F(MailboxLookup, WriteSendsTheValueAndReadsNothingBack) {
  Load();
  F().WriteFirmwareVariable(firmware::kOcmrSettingsName.units, firmware::kOcmrGuid, 378, 2,
                            0x12345);
  auto &r = Mailbox().Requests().back();
  EXPECT_EQ(r.command, 0x80000007u);
  EXPECT_EQ(r.fieldValueIn, 0x12345u);  // not masked by the library
  EXPECT_EQ(r.fieldSize, 2u);
  EXPECT_EQ(*Board().Get<sim::VariableStore>().ReadField(sim::guids::kOcmr,
                                                         u"VARSTORE_OCMR_SETTINGS_NAME", 378, 2),
            0x2345u);
  Board().log.Clear();
  F().WriteFirmwareVariable(firmware::kOcmrSettingsName.units, firmware::kOcmrGuid, 378, 2, 1);
  EXPECT_EQ(MapsOf(BiosMailboxModel::kDefaultAddress).size(), 1u);  // copied in only
}

TEST_F(MailboxLookup, MissingVariableLeavesTheValueTheLibrarySent) {
  Board().Get<sim::VariableStore>().Erase(sim::guids::kSetup, u"SetupLedData");
  Load();
  EXPECT_EQ(ReadLed(), 0u);
  EXPECT_FALSE(Mailbox().Requests().back().carriedOut);
  // A field beyond the variable's end likewise.
  EXPECT_EQ(F().ReadFirmwareVariable(firmware::kSetupName.units, firmware::kSetupGuid, 4095, 4),
            0u);
  EXPECT_FALSE(Mailbox().Requests().back().carriedOut);
}

TEST_F(MailboxLookup, SmiCommandPortZeroRaisesNothingAndLooksUpAgain) {
  Acpi().Edit().smiCommandPort = 0;
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(ReadLed(), 0u);
  EXPECT_EQ(ReadLed(), 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
  EXPECT_TRUE(Mailbox().Requests().empty());
  // Each copy repeats the lookup: two copies per read, two reads.
  EXPECT_EQ(FadtMaps(), 4u);
}

// The Global Lock.
class GlobalLock : public ProbeTest {
 protected:
  sim::FirmwareLockAgent &Agent() { return Board().Get<sim::FirmwareLockAgent>(); }
  sim::Pm1aEventBlock &Pm1a() { return Board().Get<sim::Pm1aEventBlock>(); }
  size_t Sleeps() { return Board().log.Count(sim::Op::Sleep); }
  std::vector<sim::Access> Pm1aPortWrites() {
    std::vector<sim::Access> out;
    for (const auto &a : Board().log.Filter(sim::Op::PortWrite))
      if (a.address >= 0x1800 && a.address < 0x1840) out.push_back(a);
    return out;
  }
};

TEST_F(GlobalLock, FreeLockIsTakenAtOnce) {
  Load();
  EXPECT_EQ(F().AcquireGlobalLock(3000), 1);
  EXPECT_EQ(Agent().Word(), 2u);
  EXPECT_EQ(Sleeps(), 0u);
  EXPECT_TRUE(Board().memory.LiveMappings().empty());
  F().ReleaseGlobalLock();
  EXPECT_EQ(Agent().Word(), 0u);
  EXPECT_TRUE(Pm1aPortWrites().empty());  // no pending bit: no port touched
}

TEST_F(GlobalLock, TakingClearsEveryOtherBit) {
  Agent().SetWord(0xFFFFFFFC);  // reserved bits set, neither pending nor owned
  Load();
  EXPECT_EQ(F().AcquireGlobalLock(10), 1);
  EXPECT_EQ(Agent().Word(), 2u);
  F().ReleaseGlobalLock();
  EXPECT_EQ(Agent().Word(), 0u);
}

TEST_F(GlobalLock, OwnedLockIsWaitedForUntilTheOwnerClearsOwned) {
  Load();
  Agent().Hold(50);
  uint32_t wordWhileWaiting = 0;
  Board().clock.After(20, [&] { wordWhileWaiting = Agent().Word(); });
  EXPECT_EQ(F().AcquireGlobalLock(3000), 1);
  EXPECT_EQ(wordWhileWaiting, 3u);  // owned and pending: the library waits
  EXPECT_EQ(Agent().Word(), 2u);    // pending cleared by taking the lock
  EXPECT_EQ(Agent().Releases(), 1u);
  EXPECT_GE(Sleeps(), 50u);
  EXPECT_LE(Sleeps(), 52u);
  for (const auto &s : Board().log.Filter(sim::Op::Sleep)) EXPECT_EQ(s.value, 1u);
  F().ReleaseGlobalLock();
  EXPECT_EQ(Agent().Word(), 0u);
}

TEST_F(GlobalLock, GivesUpAfterTheAttemptsAndLeavesPendingSet) {
  Load();
  Agent().HoldForever();
  EXPECT_EQ(F().AcquireGlobalLock(3000), 0);
  EXPECT_EQ(Sleeps(), 3000u);
  EXPECT_EQ(Agent().Word(), 3u);
  Board().log.Clear();
  EXPECT_EQ(F().AcquireGlobalLock(1000), 0);
  EXPECT_EQ(Sleeps(), 1000u);
}

TEST_F(GlobalLock, ZeroAttemptsMeansWithoutLimit) {
  Load();
  Agent().Hold(5000);
  EXPECT_EQ(F().AcquireGlobalLock(0), 1);
  EXPECT_GE(Sleeps(), 5000u);
  EXPECT_EQ(Agent().Word(), 2u);
  F().ReleaseGlobalLock();
}

TEST_F(GlobalLock, EventsNeverEnabledFailAfterAboutTenSeconds) {
  Pm1a().SetGlobalLockEnabled(false);
  Load();
  EXPECT_EQ(F().AcquireGlobalLock(3000), 0);
  EXPECT_EQ(Sleeps(), 10001u);  // 10000 polls, then once more
  EXPECT_GE(Board().clock.Elapsed(), 10001u);
  EXPECT_LT(Board().clock.Elapsed(), 10100u);
  EXPECT_EQ(Agent().Word(), 0u);  // the lock word was never touched
  size_t dwordReads = 0;
  for (const auto &a : Board().log.Filter(sim::Op::PortRead))
    if (a.address == 0x1800 && a.width == 4) ++dwordReads;
  EXPECT_EQ(dwordReads, 10001u);
}

TEST_F(GlobalLock, EventsEnabledWhileWaitingAreSeen) {
  Pm1a().SetGlobalLockEnabled(false);
  Load();
  Board().clock.After(300, [&] { Pm1a().SetGlobalLockEnabled(true); });
  EXPECT_EQ(F().AcquireGlobalLock(3000), 1);
  EXPECT_EQ(Sleeps(), 300u);
  F().ReleaseGlobalLock();
}

TEST_F(GlobalLock, ReleaseWithPendingSignalsEnableStatusThenSmiEnable) {
  Load();
  ASSERT_EQ(F().AcquireGlobalLock(3000), 1);
  Agent().SetWord(3);  // the firmware asked for the lock meanwhile
  Pm1a().SetStatus(0x0001);
  Board().log.Clear();
  F().ReleaseGlobalLock();
  EXPECT_EQ(Agent().Word(), 0u);
  auto writes = Pm1aPortWrites();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].address, 0x1802u);
  EXPECT_EQ(writes[0].value,
            (sim::Pm1aEventBlock::kGlobalLockBit | sim::Pm1aEventBlock::kPowerButtonEnable) & 0xFF);
  EXPECT_EQ(writes[1].address, 0x1800u);
  EXPECT_EQ(writes[1].value, 0x21u);
  EXPECT_EQ(writes[2].address, 0x1830u);
  EXPECT_EQ(writes[2].value, (sim::Pm1aEventBlock::kDefaultSmiEnable | 0x80) & 0xFF);
  for (const auto &w : writes) EXPECT_EQ(w.width, 1u);
  // Each write follows a byte read of the same port.
  auto &entries = Board().log.Entries();
  std::vector<std::pair<sim::Op, uint64_t>> ports;
  for (const auto &a : entries)
    if ((a.op == sim::Op::PortRead || a.op == sim::Op::PortWrite) && a.address >= 0x1800 &&
        a.address < 0x1840)
      ports.emplace_back(a.op, a.address);
  std::vector<std::pair<sim::Op, uint64_t>> expected = {
      {sim::Op::PortRead, 0x1802},  {sim::Op::PortWrite, 0x1802}, {sim::Op::PortRead, 0x1800},
      {sim::Op::PortWrite, 0x1800}, {sim::Op::PortRead, 0x1830},  {sim::Op::PortWrite, 0x1830}};
  EXPECT_EQ(ports, expected);
  EXPECT_EQ(Pm1a().SmiEnable() & 0x80, 0x80u);
}

TEST_F(GlobalLock, ReleaseKeepsTheOtherBits) {
  Load();
  ASSERT_EQ(F().AcquireGlobalLock(1), 1);
  Agent().SetWord(0x100 | 2);
  F().ReleaseGlobalLock();
  EXPECT_EQ(Agent().Word(), 0x100u);
  EXPECT_TRUE(Pm1aPortWrites().empty());
}

TEST_F(GlobalLock, WithoutTheFadtNothingIsTakenOrTouched) {
  Board().system.service = sim::FirmwareTableService::PresentFailing;
  Load();
  EXPECT_EQ(F().AcquireGlobalLock(3000), 0);
  EXPECT_EQ(Sleeps(), 0u);  // no PM1a block to poll
  F().ReleaseGlobalLock();
  EXPECT_EQ(Agent().Word(), 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::PortRead) + Board().log.Count(sim::Op::PortWrite), 0u);
}

TEST_F(GlobalLock, UnmappableFacsFails) {
  Board().memory.FailMappingAt(AcpiTables::kFacs);
  Load();
  EXPECT_EQ(F().AcquireGlobalLock(3000), 0);
  EXPECT_EQ(Agent().Word(), 0u);
}

TEST_F(GlobalLock, FacsAddressComesFromTheFadtCopy) {
  Board().system.service = sim::FirmwareTableService::Absent;
  Load();
  EXPECT_EQ(F().AcquireGlobalLock(5), 1);
  EXPECT_EQ(MapsAt(AcpiTables::kFacs), 1u);
  for (const auto &m : Board().log.Filter(sim::Op::Map))
    if (m.address == AcpiTables::kFacs) {
      EXPECT_EQ(m.width, 24u);
    }
  F().ReleaseGlobalLock();
  EXPECT_EQ(Agent().Word(), 0u);
}

}  // namespace
