// The BIOS mailbox as the simulated firmware receives it from the loaded plug-in: request
// bytes, one firmware call per item per load, the "RAMB" lookup and its bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/variable_store.h"
#include "tests/support/brellis_host.h"
#include "tests/support/item_ids.h"

namespace {

using sim::AcpiTables;
using sim::BiosMailboxModel;
using support::BrellisTest;

using support::kBootAfterG3;
using support::kEnterSetup;
using support::kFastBoot;
using support::kLedSwitch;

// Fixture for following one mailbox request from the plug-in to the simulated firmware. The
// lighting item already reads through the mailbox during Load(), so tests that change the ACPI
// tables do so first, and changes made through Edit() take a Rebuild() before Load(). Results are
// then checked from three sides: the recorded requests, the board's log of SMIs and mappings, and
// the item values.
class FirmwareMailbox : public BrellisTest {
 protected:
  BiosMailboxModel &Mailbox() { return Board().Get<BiosMailboxModel>(); }
  AcpiTables &Acpi() { return Board().Get<AcpiTables>(); }
  sim::VariableStore &Store() { return Board().Get<sim::VariableStore>(); }
  // Other items read their variables while loading too; the lighting item's read is the one
  // these tests follow.
  std::vector<sim::MailboxRequestRecord> LightingRequests() {
    std::vector<sim::MailboxRequestRecord> out;
    for (const auto &r : Mailbox().Requests())
      if (r.name == u"SetupLedData") out.push_back(r);
    return out;
  }
  // Address and width must both match, so mapping the same address with another length is not
  // counted. One mailbox request shows up as two mappings of 0x10000 bytes, one to copy the
  // request in and one to copy the answer back.
  size_t MapsAt(uint64_t address, uint32_t width) {
    size_t n = 0;
    for (const auto &a : Board().log.Filter(sim::Op::Map))
      if (a.address == address && a.width == width) ++n;
    return n;
  }
  uint32_t RambOffset() {
    auto dsdt = Board().memory.ReadBytes(AcpiTables::kDsdt, Acpi().DsdtLength());
    // Adding 4 to the index, rather than subtracting 4 from the unsigned size, keeps the bound
    // correct for a table shorter than the name. The first match is returned, which is also the
    // one the plug-in uses.
    for (uint32_t i = 0; i + 4 <= dsdt.size(); ++i)
      if (std::memcmp(dsdt.data() + i, "RAMB", 4) == 0) return i;
    ADD_FAILURE() << "no RAMB in the DSDT";
    return 0;
  }
};

// Low byte first, whatever the host's byte order: 3317 is 0x0CF5 and becomes F5 0C 00 00.
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// The 272 bytes a read request must arrive as.
std::vector<uint8_t> ExpectedRequest(uint32_t offset, uint32_t size, uint32_t value,
                                     uint32_t command, const sim::Guid &guid,
                                     const std::u16string &name) {
  std::vector<uint8_t> r;
  // Four words fill bytes 0 to 15, the GUID bytes 16 to 31, and the name starts at byte 32 with
  // two bytes per character, low byte first.
  for (uint32_t w : {offset, size, value, command})
    for (uint8_t b : Le32(w)) r.push_back(b);
  r.insert(r.end(), guid.begin(), guid.end());
  for (char16_t c : name) {
    r.push_back(static_cast<uint8_t>(c));
    r.push_back(static_cast<uint8_t>(c >> 8));
  }
  // The zero fill also supplies the name's terminator and clears the rest of the buffer, so a
  // comparison of all 272 bytes catches stray data after the name.
  r.resize(272, 0);
  return r;
}

TEST_F(FirmwareMailbox, LightingReadArrivesAsTheFirmwareExpectsIt) {
  Load();
  // LightingRequests() returns a copy, so it needs a name here: r below refers into it.
  const auto lighting = LightingRequests();
  ASSERT_EQ(lighting.size(), 1u);  // the lighting item reads while loading
  const auto &r = lighting[0];
  EXPECT_EQ(std::vector<uint8_t>(r.raw.begin(), r.raw.end()),
            ExpectedRequest(9, 1, 0, 0x80000006, sim::guids::kSetup, u"SetupLedData"));
  // The GUID in its binary layout.
  const uint8_t guid[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                            0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
  EXPECT_EQ(std::memcmp(r.raw.data() + 16, guid, 16), 0);
  EXPECT_TRUE(r.nameTerminated);
  EXPECT_EQ(r.name, u"SetupLedData");
  // "SetupLedData" has 12 characters, so unit 12 is the terminator.
  EXPECT_EQ(r.nameUnits[12], 0u);
  EXPECT_TRUE(r.carriedOut);
  EXPECT_EQ(r.fieldValueOut, 1u);
}

TEST_F(FirmwareMailbox, BootItemRequestsCarryTheirOffsets) {
  Load();
  // Drops the reads made while loading, so that the indexes below count from the first Get().
  Mailbox().ClearRequests();
  Item(kBootAfterG3).Get();
  Item(kFastBoot).Get();
  ASSERT_EQ(Mailbox().Requests().size(), 2u);
  // Request 0 belongs to kBootAfterG3 because that item was asked first.
  EXPECT_EQ(
      std::vector<uint8_t>(Mailbox().Requests()[0].raw.begin(), Mailbox().Requests()[0].raw.end()),
      ExpectedRequest(3317, 1, 0, 0x80000006, sim::guids::kSetup, u"Setup"));
  EXPECT_EQ(Mailbox().Requests()[1].fieldOffset, 1u);
  // A store sends the value with the write command.
  Item(kFastBoot).Set(1, OPERATION_SAVE);
  // The two reads took indexes 0 and 1, so the store is request 2. It differs from a read in the
  // command, which ends in 7 instead of 6, and in carrying the new value 1 in its third word.
  EXPECT_EQ(
      std::vector<uint8_t>(Mailbox().Requests()[2].raw.begin(), Mailbox().Requests()[2].raw.end()),
      ExpectedRequest(1, 1, 1, 0x80000007, sim::guids::kSetup, u"Setup"));
  EXPECT_TRUE(Board().memory.LiveMappings().empty());
}

TEST_F(FirmwareMailbox, OneFirmwareCallPerItemPerLoad) {
  Load();
  EXPECT_EQ(Mailbox().Reads(u"SetupLedData", 9), 1u);
  const size_t loadRequests = Mailbox().Requests().size();
  const size_t loadSmis = Board().log.Count(sim::Op::Smi);
  for (int i = 0; i < 3; ++i) {
    Item(kFastBoot).Get();
    Item(kBootAfterG3).Get();
    Item(kLedSwitch).Get();
    Item(kEnterSetup).Get();
  }
  EXPECT_EQ(Mailbox().Reads(u"Setup", 1), 1u);
  EXPECT_EQ(Mailbox().Reads(u"Setup", 3317), 1u);
  EXPECT_EQ(Mailbox().Reads(u"SetupLedData", 9), 1u);
  // Twelve Get() calls add only two requests: the first read of each boot item. Later rounds reuse
  // the value, the lighting item was read during the load, and kEnterSetup sends nothing.
  EXPECT_EQ(Mailbox().Requests().size(), loadRequests + 2);
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), loadSmis + 2);
  // A new load reads again.
  Unload();
  Load();
  Item(kFastBoot).Get();
  // The count runs on across loads, so 2 means one read per load: a kept value does not survive
  // Unload().
  EXPECT_EQ(Mailbox().Reads(u"Setup", 1), 2u);
  EXPECT_EQ(Mailbox().Reads(u"SetupLedData", 9), 2u);
}

TEST_F(FirmwareMailbox, WithoutAMailboxNoSmiIsRaised) {
  Acpi().RemoveName("RAMB");
  Load();
  auto s = Item(kFastBoot).Get();
  EXPECT_EQ(s.value, 0u);
  EXPECT_EQ(s.result, RESULT_DONE | RESULT_IS_DEFAULT);
  EXPECT_EQ(Item(kBootAfterG3).Get().value, 0u);
  EXPECT_EQ(Item(kLedSwitch).Get().value, 0u);  // read 0 while loading
  EXPECT_EQ(Item(kFastBoot).Set(1, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_EQ(Item(kEnterSetup).Set(1, 0).result, RESULT_DONE);
  EXPECT_EQ(Item(kLedSwitch).Set(0, 0).result, RESULT_DONE);
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(MapsAt(BiosMailboxModel::kDefaultAddress, 0x10000), 0u);
  // The save above returned RESULT_DONE, yet the stored byte is still 0 because no request was
  // sent.
  EXPECT_EQ(*Store().Byte(sim::guids::kSetup, u"Setup", 1), 0);
}

TEST_F(FirmwareMailbox, FirstRambInTheDsdtWinsEvenAsAUse) {
  // Store (RAMB, Local0) ahead of the definition; the bytes after it read as 0x7FEE0000.
  constexpr uint64_t kDecoy = 0x7FEE0000;
  Board().memory.AddRegion(kDecoy, 0x10000, "decoy");
  // The address is taken from the four bytes that start five bytes after the beginning of the
  // name. Here 0x60 is skipped, and 00 00 EE 7F gives 0x7FEE0000.
  Acpi().Edit().amlPrefix = {0x70, 'R', 'A', 'M', 'B', 0x60, 0x00, 0x00, 0xEE, 0x7F};
  Acpi().Rebuild();
  Load();
  // Every load-time read (the lighting read last) went to the decoy: mapped in and back,
  // the SMI raised, and the firmware (which serves its real buffer) carried nothing out.
  const size_t loadSmis = Board().log.Count(sim::Op::Smi);
  EXPECT_GE(loadSmis, 1u);
  // Each request maps the buffer twice and raises one SMI, hence the factor of two.
  EXPECT_EQ(MapsAt(kDecoy, 0x10000), 2 * loadSmis);
  EXPECT_EQ(MapsAt(BiosMailboxModel::kDefaultAddress, 0x10000), 0u);
  for (const auto &r : Mailbox().Requests()) EXPECT_FALSE(r.carriedOut);
  // The lighting read, the load's last, is what the decoy holds.
  auto request = Board().memory.ReadBytes(kDecoy, 272);
  // Byte 0 is the low byte of the field offset, 9, and byte 32 the first character of the name.
  EXPECT_EQ(request[0], 9);
  EXPECT_EQ(request[32], 'S');
  EXPECT_EQ(Item(kLedSwitch).Get().value, 0u);
}

TEST_F(FirmwareMailbox, RambWithoutRoomForItsValueInTheTableIsNoMailbox) {
  uint32_t at = RambOffset();
  // The lookup needs 9 bytes from the start of the name: 4 for the name, 1 skipped and 4 for the
  // address. With 8, the last address byte lies outside the table.
  Acpi().Edit().dsdtLengthOverride = at + 8;
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(Item(kFastBoot).Get().value, 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
  EXPECT_EQ(MapsAt(BiosMailboxModel::kDefaultAddress, 0x10000), 0u);
  // The table was mapped for exactly its stated length, never past it.
  EXPECT_GE(MapsAt(AcpiTables::kDsdt, at + 8), 1u);
  for (const auto &m : Board().log.Filter(sim::Op::Map))
    if (m.address == AcpiTables::kDsdt) {
      // The limit is the larger of 44 and the stated length, so a short look at the start of the
      // table is also accepted.
      EXPECT_LE(m.width, 44u > at + 8 ? 44u : at + 8);
    }
}

TEST_F(FirmwareMailbox, RambEndingExactlyAtTheTableEndIsUsed) {
  // Counterpart of the previous test: one more byte completes the address, which pins the bound
  // from both sides.
  uint32_t at = RambOffset();
  Acpi().Edit().dsdtLengthOverride = at + 9;
  Acpi().Rebuild();
  Load();
  ASSERT_EQ(LightingRequests().size(), 1u);
  EXPECT_TRUE(LightingRequests()[0].carriedOut);
}

TEST_F(FirmwareMailbox, TinyDsdtFindsNothing) {
  // Three bytes cannot hold the four-character name, so the table is not even mapped for a search.
  Acpi().Edit().dsdtLengthOverride = 3;
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(Item(kFastBoot).Get().value, 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
  EXPECT_EQ(MapsAt(AcpiTables::kDsdt, 3), 0u);
}

TEST_F(FirmwareMailbox, FadtReachedOnlyThroughItsDsdtFieldStillLeadsToTheMailbox) {
  Acpi().Edit().fadtInRsdt = false;
  // The RSDT still points at the FADT, but its signature is changed below, so only the DSDT
  // address inside it can identify it.
  Acpi().Edit().extraRsdtEntries = {static_cast<uint32_t>(AcpiTables::kFadt)};
  Acpi().Rebuild();
  Board().memory.WriteBytes(AcpiTables::kFadt, "FACX", 4);
  Load();
  ASSERT_EQ(LightingRequests().size(), 1u);
  EXPECT_TRUE(LightingRequests()[0].carriedOut);
  EXPECT_EQ(Item(kLedSwitch).Get().value, 1u);
}

TEST_F(FirmwareMailbox, RootPointerAtAnOddOffsetLeadsToTheMailbox) {
  // 0x0F3B is not a multiple of 16, where ACPI places the root pointer, so a search in 16-byte
  // steps would miss it.
  Acpi().Edit().rsdpOffset = 0x0F3B;
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(Item(kLedSwitch).Get().value, 1u);
  EXPECT_EQ(LightingRequests().size(), 1u);
}

TEST_F(FirmwareMailbox, SmiCommandPortZeroRaisesNothing) {
  // Unlike a missing RAMB, the mailbox is found and its buffer mapped here; only the SMI is left
  // out, so the firmware receives no request.
  Acpi().Edit().smiCommandPort = 0;
  Acpi().Rebuild();
  Load();
  EXPECT_EQ(Item(kFastBoot).Get().value, 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_GE(MapsAt(BiosMailboxModel::kDefaultAddress, 0x10000), 2u);  // copied in and back
}

// Checked after the load and after each Get() or Set(), so a failure points to the callback that
// left a mapping open.
TEST_F(FirmwareMailbox, NoMappingOutlivesACallback) {
  Load();
  EXPECT_TRUE(Board().memory.LiveMappings().empty());
  Item(kFastBoot).Get();
  EXPECT_TRUE(Board().memory.LiveMappings().empty());
  Item(kEnterSetup).Set(1, 0);
  EXPECT_TRUE(Board().memory.LiveMappings().empty());
  Item(kLedSwitch).Set(1, 0);
  EXPECT_TRUE(Board().memory.LiveMappings().empty());
}

}  // namespace
