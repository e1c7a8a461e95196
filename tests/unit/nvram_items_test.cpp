// Variable-backed item classes and the mailbox request compiled into the test: the classes
// that only later groups build (C_OCMR_ITEM_BCLK, the OCMR constructors, field widths) and
// a variable name of the longest length the request carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/bios_mailbox.h"
#include "firmware/firmware_variables.h"
#include "firmware/nvram_item.h"
#include "firmware/ocmr_items.h"
#include "sim/board.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/variable_store.h"
#include "tests/support/item_parts.h"

namespace {

using sim::BiosMailboxModel;
using sim::VariableStore;
using support::PlainDescriptor;
using support::UnansweredStatus;

class NvramItems : public ::testing::Test {
 protected:
  void SetUp() override { sim::InstallDefaultBoard(sim::board()); }
  void TearDown() override {
    EXPECT_TRUE(sim::board().memory.LiveMappings().empty()) << "mappings left behind";
  }
  sim::Board &Board() { return sim::board(); }
  BiosMailboxModel &Mailbox() { return Board().Get<BiosMailboxModel>(); }
  VariableStore &Store() { return Board().Get<VariableStore>(); }
};

TEST_F(NvramItems, BclkTracesAtConstructionAndNeverTouchesTheVariable) {
  auto d = PlainDescriptor(0x03010011);
  C_OCMR_ITEM_BCLK bclk(&d, 4, 1);
  ASSERT_FALSE(Board().system.debugOutput.empty());
  EXPECT_EQ(Board().system.debugOutput.back(), "C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");
  auto before = Store().Find(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME")->data;

  ItemStatus s = UnansweredStatus(1234);
  bclk.GetItem(&s);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(s.value, 1234u);
  s = UnansweredStatus(777, OPERATION_SAVE | OPERATION_APPLY);
  bclk.SetItem(&s);
  EXPECT_EQ(s.result, RESULT_DONE);
  s = UnansweredStatus(55);
  bclk.GetItem(&s);
  EXPECT_EQ(s.value, 55u);  // nothing was cached either

  EXPECT_EQ(Store().Find(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME")->data, before);
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::Map), 0u);
}

TEST_F(NvramItems, OcmrConstructorsBindTheirVariables) {
  auto d = PlainDescriptor(0x0300FF20);
  C_OCMR_AP_DATA_ITEM cores(&d, 1, 0);
  ItemStatus s = UnansweredStatus();
  cores.GetItem(&s);
  EXPECT_EQ(s.value, 8u);
  auto d2 = PlainDescriptor(0x0E080020);
  C_OCMR_SETTINGS_ITEM llc(&d2, 1, 1182);
  Store().WriteField(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME", 1182, 1, 5);
  llc.GetItem(&s);
  EXPECT_EQ(s.value, 5u);
  ASSERT_EQ(Mailbox().Requests().size(), 2u);
  const auto &ap = Mailbox().Requests()[0];
  EXPECT_EQ(ap.name, u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME");
  EXPECT_EQ(ap.guid, sim::guids::kOcmr);
  const auto &settings = Mailbox().Requests()[1];
  EXPECT_EQ(settings.name, u"VARSTORE_OCMR_SETTINGS_NAME");
  EXPECT_EQ(settings.fieldOffset, 1182u);
  EXPECT_EQ(settings.fieldSize, 1u);
}

TEST_F(NvramItems, FieldsAreMaskedToTheirSize) {
  Store().WriteField(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME", 378, 4, 0xA1B2C3D4);
  struct Case {
    uint32_t size;
    uint32_t expected;
  };
  for (Case c : {Case{1, 0xD4}, Case{2, 0xC3D4}, Case{4, 0xA1B2C3D4}}) {
    auto d = PlainDescriptor(1);
    C_OCMR_SETTINGS_ITEM item(&d, c.size, 378);
    ItemStatus s = UnansweredStatus();
    item.GetItem(&s);
    EXPECT_EQ(s.value, c.expected) << c.size;
    EXPECT_EQ(Mailbox().Requests().back().fieldSize, c.size);
  }
}

TEST_F(NvramItems, OneByteFieldHoldingFFIsCached) {
  Store().SetByte(sim::guids::kSetup, u"Setup", 3317, 0xFF);
  auto d = PlainDescriptor(0x10080004);
  C_SETUP_ITEM item(&d, 1, 3317);
  ItemStatus s = UnansweredStatus();
  item.GetItem(&s);
  EXPECT_EQ(s.value, 0xFFu);
  EXPECT_EQ(s.result, RESULT_DONE);
  item.GetItem(&s);
  EXPECT_EQ(Mailbox().Reads(u"Setup", 3317), 1u);
}

TEST_F(NvramItems, WritesAreNotMaskedByTheItem) {
  auto d = PlainDescriptor(0x04070010);
  C_FAN_SETUP_ITEM fan(&d, 1, 24);
  ItemStatus s = UnansweredStatus(0x102, OPERATION_SAVE);
  fan.SetItem(&s);
  EXPECT_EQ(s.result, RESULT_DONE);
  ASSERT_EQ(Mailbox().Requests().size(), 1u);
  EXPECT_EQ(Mailbox().Requests()[0].fieldValueIn, 0x102u);
  EXPECT_EQ(Mailbox().Requests()[0].name, u"ZorvQuilloSetupData");
  EXPECT_EQ(*Store().Byte(sim::guids::kSetup, u"ZorvQuilloSetupData", 24), 0x02);
  s = UnansweredStatus();
  fan.GetItem(&s);
  EXPECT_EQ(s.value, 0x102u);  // from the cache
  EXPECT_EQ(Mailbox().Requests().size(), 1u);
}

TEST_F(NvramItems, TwoObjectsOnOneFieldKeepSeparateCaches) {
  auto d1 = PlainDescriptor(0x03FF0001);
  auto d2 = PlainDescriptor(0x09060001);
  C_OCMR_SETTINGS_ITEM a(&d1, 1, 52);
  C_OCMR_SETTINGS_ITEM b(&d2, 1, 52);
  ItemStatus s = UnansweredStatus();
  b.GetItem(&s);
  EXPECT_EQ(s.value, 0u);
  s = UnansweredStatus(2, OPERATION_SAVE);
  a.SetItem(&s);
  s = UnansweredStatus();
  b.GetItem(&s);
  EXPECT_EQ(s.value, 0u);  // b still serves what it read
  EXPECT_EQ(*Store().Byte(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME", 52), 2);
}

// No item has a name this long; the mailbox request must still carry it terminated.
TEST_F(NvramItems, NameOf119CharactersArrivesZeroTerminated) {
  std::u16string name;
  // The letters cycle, so a shifted or dropped character would show. Character 118 is 'O', as 118
  // % 26 is 14.
  for (int i = 0; i < 119; ++i) name.push_back(static_cast<char16_t>(u'A' + i % 26));
  std::vector<uint16_t> units(name.begin(), name.end());
  // The call gets a pointer and no length, so the end of the name must be marked by this zero.
  // With it the name takes 120 units, exactly the room in the request.
  units.push_back(0);
  std::vector<uint8_t> data(8, 0);
  data[3] = 0x5C;
  Store().Set(sim::guids::kSetup, name, data);
  uint32_t value = firmware::ReadFirmwareVariable(units.data(), firmware::kSetupGuid, 3, 1);
  EXPECT_EQ(value & 0xFF, 0x5Cu);
  ASSERT_EQ(Mailbox().Requests().size(), 1u);
  const auto &r = Mailbox().Requests()[0];
  EXPECT_TRUE(r.nameTerminated);
  EXPECT_EQ(r.name, name);
  EXPECT_EQ(r.nameUnits[118], static_cast<uint16_t>(name[118]));
  EXPECT_EQ(r.nameUnits[119], 0u);
  // The raw bytes: character 118 at offset 32 + 236, the terminator at 270 and 271.
  EXPECT_EQ(r.raw[32 + 236], static_cast<uint8_t>(name[118]));
  // The high byte of character 118, which is zero for a plain letter.
  EXPECT_EQ(r.raw[33 + 236], 0u);
  EXPECT_EQ(r.raw[270], 0u);
  EXPECT_EQ(r.raw[271], 0u);
}

TEST_F(NvramItems, LongerNamesAreCutToTheFieldAndNothingBeyondTheRequestIsWritten) {
  uint64_t mailbox = Mailbox().Address();
  // The name starts at offset 32 and has room for 120 two-byte units, so the request ends at 272.
  // An uncut copy of the 130 characters and their zero would run to 294, 22 bytes into this
  // pattern.
  Board().memory.Fill(mailbox + 272, 0xEE, 64);
  std::vector<uint16_t> units(130, 'N');
  units.push_back(0);
  firmware::WriteFirmwareVariable(units.data(), firmware::kSetupGuid, 0, 1, 1);
  ASSERT_EQ(Mailbox().Requests().size(), 1u);
  const auto &r = Mailbox().Requests()[0];
  EXPECT_FALSE(r.nameTerminated);  // 120 characters fill the field
  EXPECT_EQ(r.name.size(), 120u);
  for (uint8_t b : Board().memory.ReadBytes(mailbox + 272, 64)) EXPECT_EQ(b, 0xEE);
  // A shorter name afterwards leaves no remnant of the long one.
  firmware::WriteFirmwareVariable(firmware::kSetupName.units, firmware::kSetupGuid, 0, 1, 1);
  const auto &r2 = Mailbox().Requests()[1];
  EXPECT_EQ(r2.name, u"Setup");
  // "Setup" fills units 0 to 4; any 'N' of the long name left in the same mailbox would show from
  // unit 5 on.
  for (size_t i = 5; i < r2.nameUnits.size(); ++i) EXPECT_EQ(r2.nameUnits[i], 0u) << i;
}

}  // namespace
