// Groups 0x10 (boot) and 0x13 (lighting) through the loaded plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/variable_store.h"
#include "tests/support/brellis_host.h"
#include "tests/support/item_ids.h"

namespace {

using sim::BiosMailboxModel;
using support::BrellisTest;

// Identifies the boot group's header, which registers just ahead of the group's own items and
// which the ordering test uses as its anchor.
constexpr uint32_t kBootHeader = 0x100600A0;
using support::kBootAfterG3;
using support::kEnterSetup;
using support::kFastBoot;
using support::kLedSwitch;
// Group 0x11 registers between the boot and lighting groups.
using support::kWatchdog;
using support::kWatchdogHeader;

// Loads the plug-in against a simulated board and checks both ends: what an item answers and which
// mailbox requests reached the firmware. The byte helpers go straight to the variable store, so
// seeding or checking a variable adds nothing to the request counts.
class BootItems : public BrellisTest {
 protected:
  BiosMailboxModel &Mailbox() { return Board().Get<BiosMailboxModel>(); }
  sim::VariableStore &Store() { return Board().Get<sim::VariableStore>(); }
  uint8_t OsIndications() {
    // The result is dereferenced unchecked, so the variable must exist in the store and be long
    // enough for the offset.
    return *Store().Byte(sim::guids::kGlobalVariable, u"OsIndications", 0);
  }
  void SetOsIndications(uint8_t v) {
    Store().SetByte(sim::guids::kGlobalVariable, u"OsIndications", 0, v);
  }
  uint8_t SetupByte(uint32_t offset) { return *Store().Byte(sim::guids::kSetup, u"Setup", offset); }
  void SetSetupByte(uint32_t offset, uint8_t v) {
    Store().SetByte(sim::guids::kSetup, u"Setup", offset, v);
  }
};

TEST_F(BootItems, GroupsRegisterInOrderWithTheirDescriptors) {
  Load();
  auto ids = RegisteredIds();
  // The position is searched for, not assumed to be zero, so other groups may register earlier
  // without breaking this test.
  auto at = std::find(ids.begin(), ids.end(), kBootHeader);
  ASSERT_NE(at, ids.end());
  // Keeps at + 7 within the list; a shorter tail would make the range below run past the end.
  ASSERT_GE(ids.end() - at, 7);
  EXPECT_EQ(std::vector<uint32_t>(at, at + 7),
            (std::vector<uint32_t>{kBootHeader, kEnterSetup, kFastBoot, kBootAfterG3,
                                   kWatchdogHeader, kWatchdog, kLedSwitch}));
  for (uint32_t id : {kBootHeader, kEnterSetup, kFastBoot, kBootAfterG3, kLedSwitch}) {
    char line[64];
    // Ids print as eight upper-case digits, so 0x100600A0 gives "register item 100600A0" plus CR
    // LF, 24 characters that fit the buffer with their terminator.
    std::snprintf(line, sizeof line, "register item %08X\r\n", id);
    EXPECT_NE(std::find(Traces().begin(), Traces().end(), line), Traces().end()) << line;
  }

  ItemDescriptor d = Item(kBootHeader).Info();
  EXPECT_EQ(d.flags, 0x40000000u);
  EXPECT_EQ(d.name, nullptr);
  EXPECT_EQ(d.defaultValue, 0u);

  d = Item(kEnterSetup).Info();
  EXPECT_STREQ(d.name, "Enter Bios Setting");
  EXPECT_EQ(d.flags, 0u);
  EXPECT_EQ(d.count, 2u);
  EXPECT_EQ(d.step, 1u);
  EXPECT_EQ(d.options, nullptr);

  d = Item(kFastBoot).Info();
  EXPECT_STREQ(d.name, "Fast Boot");
  EXPECT_EQ(d.count, 2u);
  EXPECT_EQ(d.step, 0u);
  // Stops the test here if there is no option list, since the next lines index into it.
  ASSERT_NE(d.options, nullptr);
  EXPECT_STREQ(d.options[0], "Disabled");
  EXPECT_STREQ(d.options[1], "Auto");

  d = Item(kBootAfterG3).Info();
  EXPECT_STREQ(d.name, "Boot mode afer G3");
  ASSERT_NE(d.options, nullptr);
  EXPECT_STREQ(d.options[0], "Normal Boot");
  EXPECT_STREQ(d.options[1], "Fast Boot");

  d = Item(kLedSwitch).Info();
  EXPECT_STREQ(d.name, "RGB LED Switch");
  EXPECT_EQ(d.flags, 0u);
  EXPECT_EQ(d.defaultValue, 1u);
  EXPECT_EQ(d.step, 1u);
  EXPECT_EQ(d.count, 2u);
  EXPECT_EQ(d.options, nullptr);
  for (uint32_t w : {d.minimum, d.lowLimit, d.highLimit}) EXPECT_EQ(w, 0u);
}

TEST_F(BootItems, GroupHeaderAnswersItsDefault) {
  Load();
  // The 99 is what the value field holds before the call; reading back 0 shows that the header
  // overwrites it with its default.
  auto s = Item(kBootHeader).Get(99);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(s.value, 0u);
  EXPECT_EQ(Item(kBootHeader).Set(1, OPERATION_SAVE).result, RESULT_NOT_SUPPORTED);
}

TEST_F(BootItems, EnterBiosSettingSetsBitZeroOfOsIndications) {
  // Starting with another bit set shows that the item merges its bit: 0x04 with bit 0 added is
  // 0x05, where a plain store would leave 0x01.
  SetOsIndications(0x04);
  Load();
  // Loading already sends requests of its own, the lighting read among them; clearing them makes
  // index 0 below the item's first request.
  Mailbox().ClearRequests();
  auto s = Item(kEnterSetup).Set(0, 0);  // whatever value and operation hold
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(OsIndications(), 0x05);
  ASSERT_EQ(Mailbox().Requests().size(), 2u);
  const auto &read = Mailbox().Requests()[0];
  EXPECT_EQ(read.command, 0x80000006u);
  EXPECT_EQ(read.name, u"OsIndications");
  EXPECT_EQ(read.guid, sim::guids::kGlobalVariable);
  EXPECT_EQ(read.fieldOffset, 0u);
  EXPECT_EQ(read.fieldSize, 1u);
  const auto &write = Mailbox().Requests()[1];
  EXPECT_EQ(write.command, 0x80000007u);
  EXPECT_EQ(write.fieldValueIn, 0x05u);
  EXPECT_EQ(write.fieldSize, 1u);
  // No Global Lock is taken.
  EXPECT_EQ(read.globalLockWord, 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::Sleep), 0u);
}

TEST_F(BootItems, EnterBiosSettingWithTheBitAlreadySetWritesItAgain) {
  SetOsIndications(0x01);
  Load();
  Mailbox().ClearRequests();
  // The value does not change here, yet a read and a write are still expected: the item does not
  // skip a redundant write.
  EXPECT_EQ(Item(kEnterSetup).Set(1, OPERATION_SAVE | OPERATION_APPLY).result, RESULT_DONE);
  EXPECT_EQ(OsIndications(), 0x01);
  ASSERT_EQ(Mailbox().Requests().size(), 2u);
  EXPECT_EQ(Mailbox().Requests()[1].fieldValueIn, 0x01u);
}

TEST_F(BootItems, EnterBiosSettingGetItemIsNotSupportedAndReadsNothing) {
  Load();
  Mailbox().ClearRequests();
  auto s = Item(kEnterSetup).Get(42);
  EXPECT_EQ(s.result, RESULT_NOT_SUPPORTED);
  // The 42 passed in comes back untouched, so a refused read leaves the caller's value alone.
  EXPECT_EQ(s.value, 42u);
  EXPECT_TRUE(Mailbox().Requests().empty());
}

TEST_F(BootItems, FastBootAnswers33ForItsDefaultAnd1Otherwise) {
  Load();
  auto s = Item(kFastBoot).Get();
  EXPECT_EQ(s.value, 0u);
  EXPECT_EQ(s.result, RESULT_DONE | RESULT_IS_DEFAULT);
  // The byte is changed between two loads, so the second answer cannot come from a value kept
  // during the first.
  Unload();
  SetSetupByte(1, 1);
  Load();
  s = Item(kFastBoot).Get();
  EXPECT_EQ(s.value, 1u);
  EXPECT_EQ(s.result, RESULT_DONE);
}

TEST_F(BootItems, FastBootStoresOnlyWithSave) {
  Load();
  Mailbox().ClearRequests();
  // Without the save flag the call still reports success, but neither a request nor a change to
  // the stored byte follows.
  EXPECT_EQ(Item(kFastBoot).Set(1, 0).result, RESULT_DONE);
  EXPECT_EQ(Item(kFastBoot).Set(1, OPERATION_APPLY).result, RESULT_DONE);
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(SetupByte(1), 0);
  EXPECT_EQ(Item(kFastBoot).Set(1, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_EQ(SetupByte(1), 1);
  auto s = Item(kFastBoot).Get();  // from the cache, no read
  EXPECT_EQ(s.value, 1u);
  EXPECT_EQ(s.result, RESULT_DONE);
  // Counted since the clear after loading: the saved value went into the cache, so the whole
  // sequence costs one write and no read.
  EXPECT_EQ(Mailbox().Reads(u"Setup", 1), 0u);
  EXPECT_EQ(Mailbox().Writes(u"Setup", 1), 1u);
}

TEST_F(BootItems, BootModeAfterG3ReadsOneByteAtOffset3317) {
  SetSetupByte(3317, 1);
  // A marker in the neighbouring byte: a two-byte read would return 0x7701 instead of 1, and a
  // two-byte write of 0 would wipe the 0x77.
  SetSetupByte(3318, 0x77);
  Load();
  Mailbox().ClearRequests();
  auto s = Item(kBootAfterG3).Get();
  EXPECT_EQ(s.value, 1u);
  EXPECT_EQ(s.result, RESULT_DONE);
  ASSERT_EQ(Mailbox().Requests().size(), 1u);
  EXPECT_EQ(Mailbox().Requests()[0].fieldOffset, 3317u);
  EXPECT_EQ(Mailbox().Requests()[0].fieldSize, 1u);
  EXPECT_EQ(Item(kBootAfterG3).Set(0, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_EQ(SetupByte(3317), 0);
  EXPECT_EQ(SetupByte(3318), 0x77);
}

TEST_F(BootItems, OneByteFieldOfFFIsReadAndCached) {
  // All bits set is a legitimate value and must not be taken for an empty cache; two calls to Get
  // therefore cost a single read.
  SetSetupByte(3317, 0xFF);
  Load();
  EXPECT_EQ(Item(kBootAfterG3).Get().value, 0xFFu);
  EXPECT_EQ(Item(kBootAfterG3).Get().value, 0xFFu);
  EXPECT_EQ(Mailbox().Reads(u"Setup", 3317), 1u);
}

class LightingItem : public BootItems {
 protected:
  uint8_t LedByte() { return *Store().Byte(sim::guids::kSetup, u"SetupLedData", 9); }
};

TEST_F(LightingItem, ReadsOnceWhileLoadingAndNeverAnswers33) {
  Load();
  // This read happens during the load, before any Get, whereas the boot mode item reads its byte
  // only when asked.
  ASSERT_EQ(Mailbox().Reads(u"SetupLedData", 9), 1u);
  auto s = Item(kLedSwitch).Get();
  EXPECT_EQ(s.value, 1u);
  EXPECT_EQ(s.result, RESULT_DONE);  // equals defaultValue 1, still not 33
  // Someone else changes the byte: the item keeps serving what it read at load.
  Store().SetByte(sim::guids::kSetup, u"SetupLedData", 9, 0);
  EXPECT_EQ(Item(kLedSwitch).Get().value, 1u);
  EXPECT_EQ(Mailbox().Reads(u"SetupLedData", 9), 1u);
}

TEST_F(LightingItem, SetWritesUnderTheLockWhateverTheOperation) {
  Load();
  Mailbox().ClearRequests();
  // Operation 0 carries no save flag, yet the byte is written, unlike Fast Boot, which stores only
  // when told to save.
  auto s = Item(kLedSwitch).Set(0, 0);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(LedByte(), 0);
  ASSERT_EQ(Mailbox().Requests().size(), 1u);
  const auto &w = Mailbox().Requests()[0];
  EXPECT_EQ(w.command, 0x80000007u);
  EXPECT_EQ(w.fieldOffset, 9u);
  EXPECT_EQ(w.fieldSize, 1u);
  EXPECT_EQ(w.globalLockWord, 2u);  // held (owned) while the firmware wrote
  EXPECT_EQ(Board().Get<sim::AcpiTables>().GlobalLock(), 0u);  // released afterwards
  // GetItem answers the new value without reading.
  auto g = Item(kLedSwitch).Get();
  EXPECT_EQ(g.value, 0u);
  EXPECT_EQ(g.result, RESULT_DONE);
  EXPECT_EQ(Mailbox().Reads(u"SetupLedData", 9), 0u);
  // Every mapping made along the way, for the lock word or otherwise, must have been unmapped by
  // now.
  EXPECT_TRUE(Board().memory.LiveMappings().empty());
}

TEST_F(LightingItem, ValueIsCutToItsLowByte) {
  Load();
  Mailbox().ClearRequests();
  // 0x101 keeps only its low byte, 0x01. The byte already reads 1 after loading, so the request's
  // own field value is what proves the cut happened before the write.
  EXPECT_EQ(Item(kLedSwitch).Set(0x101, OPERATION_SAVE).result, RESULT_DONE);
  ASSERT_EQ(Mailbox().Requests().size(), 1u);
  EXPECT_EQ(Mailbox().Requests()[0].fieldValueIn, 0x01u);
  EXPECT_EQ(LedByte(), 1);
  // The cache must hold the cut value as well; keeping the caller's 0x101 would show up here.
  EXPECT_EQ(Item(kLedSwitch).Get().value, 1u);
}

}  // namespace
