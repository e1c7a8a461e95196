// Groups 0x09 (overclocking profile) and 0x0B (turbo profile and power management) through
// the loaded plug-in, against the simulated firmware's variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/variable_store.h"
#include "tests/support/brellis_host.h"
#include "tests/support/item_ids.h"

namespace {

using sim::BiosMailboxModel;
using support::BrellisTest;
using support::kTurboProfile;

// The top byte of an id is its group, which is what GroupIds() selects on: 0x0B0600A0 >> 24 gives
// 0x0B.
constexpr uint32_t kGroup0BHeader = 0x0B0600A0;
constexpr uint32_t kSystemPerformance = 0x0B060001;
constexpr uint32_t kPowerSave = 0x0B060055;
constexpr uint32_t kCpuCStates = 0x0B070061;
constexpr uint32_t kPackageCStateLimit = 0x0B070062;
constexpr uint32_t kHotPlug3 = 0x0B070072;
constexpr uint32_t kPchDmiAspm = 0x0B070065;

constexpr uint32_t kGroup09Header = 0x090600A0;
constexpr uint32_t kCustomizedRatio = 0x09060001;
constexpr uint32_t kOverclockingMode = 0x09080000;

// Bit 28 of MSR 0xCE. The customized ratio item stays registered only if this bit can be read and
// is set, so its tests choose the MSR value before Load().
constexpr uint64_t kRatioLimitsProgrammable = 1ull << 28;

// One power-management option: where its byte lives and what "Set Power Save C-state"
// stores in it.
struct Option {
  uint32_t id;
  const char *name;
  sim::Guid guid;
  const char16_t *variable;
  // Byte position inside the variable; a mailbox request for the option has to carry it as
  // fieldOffset, with a fieldSize of 1.
  uint32_t offset;
  // Stored when "Set Power Save C-state" is set to a non-zero value; the next field is stored for
  // 0. Some rows hold the same byte in both, so for them the choice makes no difference, but the
  // write is still expected.
  uint8_t on;
  uint8_t off;
};

// The row order matters: the registration test expects the ids in this order, and the power save
// test compares row i with mailbox request i. A new row therefore has to go where the plug-in
// registers and writes that option.
const Option kOptions[] = {
    {0x0B070060, "Intel(R) SpeedStep(tm)", sim::guids::kCpuSetup, u"CpuSetup", 10, 1, 1},
    {0x0B070061, "CPU C states", sim::guids::kCpuSetup, u"CpuSetup", 21, 1, 255},
    {0x0B070062, "Package C State Limit", sim::guids::kCpuSetup, u"CpuSetup", 76, 6, 255},
    {0x0B070063, "PCI Express Native Power Management", sim::guids::kSetup, u"Setup", 81, 1, 1},
    {0x0B070064, "Native ASPM", sim::guids::kSetup, u"Setup", 82, 1, 0},
    {0x0B070065, "PCH DMI ASPM", sim::guids::kPchSetup, u"PchSetup", 1304, 2, 0},
    {0x0B070066, "ASPM", sim::guids::kPchSetup, u"PchSetup", 284, 2, 4},
    {0x0B070067, "DMI ASPM", sim::guids::kSaSetup, u"SaSetup", 174, 2, 0},
    {0x0B070068, "DMI Gen3 ASPM", sim::guids::kSaSetup, u"SaSetup", 173, 2, 0},
    {0x0B070069, "PEG - ASPM", sim::guids::kSaSetup, u"SaSetup", 891, 3, 0},
    {0x0B070070, "Hot Plug 1", sim::guids::kPchSetup, u"PchSetup", 83, 0, 0},
    {0x0B070071, "Hot Plug 2", sim::guids::kPchSetup, u"PchSetup", 84, 0, 0},
    {0x0B070072, "Hot Plug 3", sim::guids::kPchSetup, u"PchSetup", 85, 0, 0},
    {0x0B070073, "Hot Plug 4", sim::guids::kPchSetup, u"PchSetup", 86, 0, 0},
    {0x0B070074, "Hot Plug 5", sim::guids::kPchSetup, u"PchSetup", 87, 0, 0},
    {0x0B070075, "Hot Plug 6", sim::guids::kPchSetup, u"PchSetup", 88, 0, 0},
};

// Tests seed bytes through Store() before Load(), because an item may answer from its cache once
// it has read or stored a value. They then compare the item's answers with the mailbox requests
// and the bytes left in the store.
class PowerItems : public BrellisTest {
 protected:
  BiosMailboxModel &Mailbox() { return Board().Get<BiosMailboxModel>(); }
  sim::VariableStore &Store() { return Board().Get<sim::VariableStore>(); }
  uint8_t Byte(const Option &o) { return *Store().Byte(o.guid, o.variable, o.offset); }
  void SetByte(const Option &o, uint8_t v) { Store().SetByte(o.guid, o.variable, o.offset, v); }
  // The id must have a row in kOptions, as the search result is dereferenced without a comparison
  // with the end. The reference points into the constant table, so it stays valid across loads.
  const Option &OptionOf(uint32_t id) {
    return *std::find_if(std::begin(kOptions), std::end(kOptions),
                         [id](const Option &o) { return o.id == id; });
  }
  uint8_t OcmrByte(uint32_t offset) {
    return *Store().Byte(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME", offset);
  }
  void SetOcmrByte(uint32_t offset, uint8_t v) {
    Store().SetByte(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME", offset, v);
  }
  // Compares whole lines, so the expected text has to include its line ending, "\r\n" for the
  // traces used here.
  bool Traced(const std::string &line) {
    return std::find(Traces().begin(), Traces().end(), line) != Traces().end();
  }
  // Keeps the order of RegisteredIds() instead of sorting, so that comparing the result also
  // checks the registration order.
  std::vector<uint32_t> GroupIds(uint8_t group) {
    std::vector<uint32_t> ids;
    for (uint32_t id : RegisteredIds())
      if (id >> 24 == group) ids.push_back(id);
    return ids;
  }
};

TEST_F(PowerItems, Group0BRegistersEveryItemButTheTurboProfileInOrder) {
  Load();
  std::vector<uint32_t> expected{kGroup0BHeader, kSystemPerformance};
  for (const Option &o : kOptions) expected.push_back(o.id);
  expected.push_back(kPowerSave);
  EXPECT_EQ(GroupIds(0x0B), expected);
  // The turbo profile is constructed and leaves its internal registration trace, yet the lookup
  // below does not find it among the registered items.
  EXPECT_TRUE(Traced("C_TURBO_PROFILE::C_TURBO_PROFILE\r\n"));
  EXPECT_TRUE(Traced("register internal item 0B060024\r\n"));
  EXPECT_FALSE(Find(kTurboProfile).has_value());
  // The two turbo profile settings are support objects: built silently, never read.
  for (const char *id : {"0B24FF00", "0B24FF16"})
    for (const auto &line : Traces()) EXPECT_EQ(line.find(id), std::string::npos) << line;
  EXPECT_EQ(Mailbox().Reads(u"VARSTORE_OCMR_SETTINGS_NAME", 47), 0u);
  EXPECT_EQ(Mailbox().Reads(u"VARSTORE_OCMR_SETTINGS_NAME", 48), 0u);

  ItemDescriptor d = Item(kGroup0BHeader).Info();
  EXPECT_EQ(d.flags, 0x40000000u);
  EXPECT_EQ(d.defaultValue, 3u);
  EXPECT_EQ(Item(kGroup0BHeader).Get().value, 3u);
  d = Item(kSystemPerformance).Info();
  EXPECT_STREQ(d.name, "System Performance");
  EXPECT_EQ(d.flags, 0x08000000u);
  d = Item(kPowerSave).Info();
  EXPECT_STREQ(d.name, "Set Power Save C-state");
  EXPECT_EQ(d.flags, 0x08000000u);
  for (const Option &o : kOptions) {
    d = Item(o.id).Info();
    EXPECT_STREQ(d.name, o.name);
    for (uint32_t w :
         {d.flags, d.defaultValue, d.minimum, d.step, d.count, d.lowLimit, d.highLimit})
      EXPECT_EQ(w, 0u) << o.name;
    EXPECT_EQ(d.options, nullptr);
  }
}

TEST_F(PowerItems, EachOptionReadsItsOwnByteOnceAndStoresItWithSave) {
  // The seed takes the low four bits of the offset, so neighbouring options hold different bytes:
  // offsets 83 and 84 give 0x43 and 0x44. No seed is 0, which would equal the defaultValue and add
  // RESULT_IS_DEFAULT to the result.
  for (const Option &o : kOptions) SetByte(o, 0x40 + (o.offset & 0x0F));
  Load();
  // Drops the requests made while loading. The clear at the end of each pass does the same for the
  // next option, so the count of one belongs to the current option alone.
  Mailbox().ClearRequests();
  for (const Option &o : kOptions) {
    SCOPED_TRACE(o.name);
    auto s = Item(o.id).Get();
    EXPECT_EQ(s.value, 0x40u + (o.offset & 0x0F));
    EXPECT_EQ(s.result, RESULT_DONE);
    ASSERT_EQ(Mailbox().Requests().size(), 1u);
    const auto &r = Mailbox().Requests()[0];
    EXPECT_EQ(r.name, o.variable);
    EXPECT_EQ(r.guid, o.guid);
    EXPECT_EQ(r.fieldOffset, o.offset);
    EXPECT_EQ(r.fieldSize, 1u);
    EXPECT_TRUE(r.carriedOut);
    Item(o.id).Get();  // from the cache
    EXPECT_EQ(Mailbox().Requests().size(), 1u);

    EXPECT_EQ(Item(o.id).Set(7, OPERATION_SAVE).result, RESULT_DONE);
    EXPECT_EQ(Byte(o), 7);
    Mailbox().ClearRequests();
  }
}

// The 33 is RESULT_DONE | RESULT_IS_DEFAULT, answered here because the value read equals the
// item's defaultValue of 0.
TEST_F(PowerItems, OptionAnswers33ForZeroAndStoresOnlyWithSaveWithoutNarrowing) {
  const Option &hotPlug3 = OptionOf(kHotPlug3);
  ASSERT_EQ(Byte(hotPlug3), 0);
  Load();
  auto s = Item(kHotPlug3).Get();
  EXPECT_EQ(s.value, 0u);
  EXPECT_EQ(s.result, RESULT_DONE | RESULT_IS_DEFAULT);
  Mailbox().ClearRequests();
  // Without OPERATION_SAVE the call still reports success, but it sends no request and the stored
  // byte stays 0.
  EXPECT_EQ(Item(kHotPlug3).Set(1, 0).result, RESULT_DONE);
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(Byte(hotPlug3), 0);
  EXPECT_EQ(Item(kHotPlug3).Set(1, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_EQ(Byte(hotPlug3), 1);
  // 0x101 does not fit the option's one-byte field. The Get that follows returns it whole and
  // without a mailbox read, so the answer can only come from the cache that the set filled.
  EXPECT_EQ(Item(kPchDmiAspm).Set(0x101, OPERATION_SAVE).result, RESULT_DONE);
  s = Item(kPchDmiAspm).Get();
  EXPECT_EQ(s.value, 0x101u);  // the cache keeps what was stored
  EXPECT_EQ(Mailbox().Reads(u"PchSetup", 1304), 0u);
}

TEST_F(PowerItems, SystemPerformanceIsKeptInTheLibraryOnly) {
  Load();
  Mailbox().ClearRequests();
  // The 99 is placed in the record beforehand, so an item that left the value untouched would not
  // pass as answering 0.
  auto s = Item(kSystemPerformance).Get(99);
  EXPECT_EQ(s.value, 0u);
  EXPECT_EQ(s.result, RESULT_DONE);  // never 33, although 0 is its defaultValue
  // Unlike the options, this item narrows what it keeps: 0x1FF comes back as 0xFF. Operation 0 is
  // enough for the value to be kept.
  EXPECT_EQ(Item(kSystemPerformance).Set(0x1FF, 0).result, RESULT_DONE);
  s = Item(kSystemPerformance).Get();
  EXPECT_EQ(s.value, 0xFFu);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_TRUE(Mailbox().Requests().empty());
  // A fresh load starts from 0 again.
  Unload();
  Load();
  EXPECT_EQ(Item(kSystemPerformance).Get().value, 0u);
}

TEST_F(PowerItems, PowerSaveStoresAWholeColumnWhateverTheOperation) {
  struct Case {
    uint32_t value;
    uint32_t operation;
    bool on;
  };
  // The value 5 shows that any non-zero value selects the "on" column. The set trace prints the 5
  // as given, while a later Get answers 1.
  for (const Case &c : {Case{5, 0, true}, Case{1, OPERATION_APPLY, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(c.value);
    sim::InstallDefaultBoard(Board());
    // 0x77 appears in neither column of the table, so a byte that was not written cannot be
    // mistaken for a stored one, even in rows whose two values are equal.
    for (const Option &o : kOptions) SetByte(o, 0x77);
    Load();
    Mailbox().ClearRequests();
    EXPECT_EQ(Item(kPowerSave).Set(c.value, c.operation).result, RESULT_DONE);
    char line[64];
    std::snprintf(line, sizeof line, "C_POWER_SAVE_C_STATE set =%u\r\n", c.value);
    EXPECT_TRUE(Traced(line));
    // Sixteen writes in the order of the options, nothing read.
    ASSERT_EQ(Mailbox().Requests().size(), std::size(kOptions));
    for (size_t i = 0; i < std::size(kOptions); ++i) {
      const Option &o = kOptions[i];
      const auto &r = Mailbox().Requests()[i];
      EXPECT_TRUE(r.isWrite) << o.name;
      EXPECT_EQ(r.name, o.variable) << o.name;
      EXPECT_EQ(r.fieldOffset, o.offset) << o.name;
      EXPECT_EQ(Byte(o), c.on ? o.on : o.off) << o.name;
      // Each option's cache took the stored value.
      EXPECT_EQ(Item(o.id).Get().value, c.on ? o.on : o.off) << o.name;
    }
    // The count has not grown although every option was read in the loop, so those answers came
    // from the caches.
    EXPECT_EQ(Mailbox().Requests().size(), std::size(kOptions));
    // The answer is worked out from the options: C states 1 with package limit 6 gives 1, while
    // the "off" bytes 255 and 255 give 0.
    EXPECT_EQ(Item(kPowerSave).Get().value, c.on ? 1u : 0u);
    Unload();
  }
}

TEST_F(PowerItems, PowerSaveAnswersFromCStatesAndThePackageLimitOnly) {
  struct Case {
    uint8_t cStates;
    uint8_t packageLimit;
    uint32_t expected;
  };
  // Both bytes must equal their "on" values, 1 and 6. The last case, 1 with 8, shows that a
  // package limit above 6 is not accepted in its place.
  for (const Case &c : {Case{1, 6, 1}, Case{1, 255, 0}, Case{0, 6, 0}, Case{1, 8, 0}}) {
    SCOPED_TRACE(testing::Message() << int(c.cStates) << "/" << int(c.packageLimit));
    sim::InstallDefaultBoard(Board());
    // 0x33 is in neither column, so if the item looked at the other options too, the first case
    // could not answer 1.
    for (const Option &o : kOptions) SetByte(o, 0x33);  // the other fourteen do not matter
    SetByte(OptionOf(kCpuCStates), c.cStates);
    SetByte(OptionOf(kPackageCStateLimit), c.packageLimit);
    Load();
    auto s = Item(kPowerSave).Get(99);
    EXPECT_EQ(s.value, c.expected);
    EXPECT_EQ(s.result, RESULT_DONE);
    char line[64];
    // The trace carries the raw package limit in hexadecimal, not the item's answer: a limit of
    // 255 is traced as 0xFF while the answer is 0.
    std::snprintf(line, sizeof line, "C_POWER_SAVE_C_STATE get =0x%X\r\n", c.packageLimit);
    EXPECT_TRUE(Traced(line));
    Unload();
  }
}

class ProfileItems : public PowerItems {
 protected:
  // The refusing value sets every bit except 28, and the allowing value sets bit 28 alone. A check
  // that looked at a different bit would therefore get both cases wrong.
  void AllowRatioLimits(bool allowed) {
    Board().cpu.SetMsr(0xCE, allowed ? kRatioLimitsProgrammable : ~kRatioLimitsProgrammable);
  }
};

TEST_F(ProfileItems, Group09RegistersWithItsDescriptors) {
  AllowRatioLimits(true);
  Load();
  EXPECT_EQ(GroupIds(0x09),
            (std::vector<uint32_t>{kGroup09Header, kCustomizedRatio, kOverclockingMode}));
  ItemDescriptor d = Item(kGroup09Header).Info();
  EXPECT_EQ(d.flags, 0x40000000u);
  EXPECT_EQ(d.defaultValue, 1u);
  d = Item(kCustomizedRatio).Info();
  EXPECT_STREQ(d.name, "Customized ratio setting");
  EXPECT_EQ(d.flags, 0x40000000u);
  EXPECT_EQ(d.count, 4u);
  EXPECT_EQ(d.options, nullptr);
  d = Item(kOverclockingMode).Info();
  EXPECT_STREQ(d.name, "Vexa Overclocking");
  EXPECT_EQ(d.flags, 0u);
  // The count includes the two positions without a name. The null entries keep each name at the
  // index equal to its value, so "Memory EPP" stays at 5.
  EXPECT_EQ(d.count, 6u);
  ASSERT_NE(d.options, nullptr);
  EXPECT_STREQ(d.options[0], "Auto");
  EXPECT_STREQ(d.options[1], "Manual");
  EXPECT_EQ(d.options[2], nullptr);
  EXPECT_STREQ(d.options[3], "Profile");
  EXPECT_EQ(d.options[4], nullptr);
  EXPECT_STREQ(d.options[5], "Memory EPP");
}

// An MSR that cannot be read counts the same as a clear bit. The registration trace appears in
// both cases, so the trace alone does not show that the item is available, and the group's other
// item is unaffected.
TEST_F(ProfileItems, CustomizedRatioIsWithdrawnWithoutProgrammableRatioLimits) {
  for (bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "MSR absent" : "bit 28 clear");
    sim::InstallDefaultBoard(Board());
    if (unreadable)
      Board().cpu.Reset();  // every MSR read fails
    else
      AllowRatioLimits(false);
    Load();
    EXPECT_FALSE(Find(kCustomizedRatio).has_value());
    EXPECT_TRUE(Traced("register internal item 09060001\r\n"));
    EXPECT_TRUE(Find(kOverclockingMode).has_value());
    Unload();
  }
}

TEST_F(ProfileItems, CustomizedRatioAlwaysAnswers2AndKeeps255Out) {
  AllowRatioLimits(true);
  // A stored 3 differs from the constant answer 2, which shows that Get does not return the byte
  // even though it reads it.
  SetOcmrByte(52, 3);
  Load();
  Mailbox().ClearRequests();
  auto s = Item(kCustomizedRatio).Get(99);
  EXPECT_EQ(s.value, 2u);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(Mailbox().Reads(u"VARSTORE_OCMR_SETTINGS_NAME", 52), 1u);  // the cache is filled

  Mailbox().ClearRequests();
  // 255 is reported as done but dropped, even with OPERATION_SAVE: no request is sent and the byte
  // stays 3.
  EXPECT_EQ(Item(kCustomizedRatio).Set(255, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(OcmrByte(52), 3);
  EXPECT_EQ(Item(kCustomizedRatio).Set(1, 0).result, RESULT_DONE);
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(Item(kCustomizedRatio).Set(1, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_EQ(OcmrByte(52), 1);
  EXPECT_EQ(Item(kCustomizedRatio).Get().value, 2u);
}

TEST_F(ProfileItems, OverclockingModeAnswersManualWhileGroup03sByteIsSet) {
  struct Case {
    uint8_t own;
    uint8_t byte330;
    uint32_t expected;
  };
  // Any non-zero byte at offset 330 turns the answer into 1, "Manual", whatever the item's own
  // byte holds: 0x80 overrides 5, and 2 overrides 0. Only when it is 0 does the own byte, 3 in the
  // first case, come through.
  for (const Case &c : {Case{3, 0, 3}, Case{3, 1, 1}, Case{5, 0x80, 1}, Case{0, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << int(c.own) << "/" << int(c.byte330));
    sim::InstallDefaultBoard(Board());
    SetOcmrByte(0, c.own);
    SetOcmrByte(330, c.byte330);
    Load();
    auto s = Item(kOverclockingMode).Get();
    EXPECT_EQ(s.value, c.expected);
    EXPECT_EQ(s.result, RESULT_DONE);
    // Both bytes are read once; later answers come from the two caches.
    Item(kOverclockingMode).Get();
    // The requests are not cleared after Load() in this test, so the single read allowed for each
    // byte includes those made while loading.
    EXPECT_EQ(Mailbox().Reads(u"VARSTORE_OCMR_SETTINGS_NAME", 0), 1u);
    EXPECT_EQ(Mailbox().Reads(u"VARSTORE_OCMR_SETTINGS_NAME", 330), 1u);
    Unload();
  }
}

TEST_F(ProfileItems, OverclockingModeStoresAnyValueAndNeverAnswers33) {
  Load();
  auto s = Item(kOverclockingMode).Get();
  EXPECT_EQ(s.value, 0u);
  EXPECT_EQ(s.result, RESULT_DONE);  // equals defaultValue 0, still not 33
  // Reading the stored values back depends on byte 330 being 0 on the default board; otherwise
  // each Get would answer 1.
  for (uint32_t v : {2u, 9u}) {      // a position without an option, a value beyond them
    EXPECT_EQ(Item(kOverclockingMode).Set(v, OPERATION_SAVE).result, RESULT_DONE);
    EXPECT_EQ(OcmrByte(0), v);
    EXPECT_EQ(Item(kOverclockingMode).Get().value, v);
  }
  // OPERATION_APPLY on its own is answered as done but does not reach the store, which still holds
  // the 9 from the loop's last pass.
  EXPECT_EQ(Item(kOverclockingMode).Set(3, OPERATION_APPLY).result, RESULT_DONE);
  EXPECT_EQ(OcmrByte(0), 9);
}

}  // namespace
