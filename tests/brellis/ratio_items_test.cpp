// The core select, turbo ratio, ring ratio and graphics ratio items on the simulated processor.
#include <gtest/gtest.h>

#include "sim/firmware/pci_space.h"
#include "tests/brellis/cpu_items_fixture.h"

namespace cputest {
namespace {

namespace proc = sim::processor;

// Checks the ratio items against the simulated processor's registers, the mailbox domains and the
// stored settings. An item's value is not the ratio itself but its distance from the item's
// minimum, or from 1 for graphics, so the tests convert in both directions. Ranges are worked out
// during the load, so tests of them set the registers first. Turbo ratios change in two steps:
// select a core and set its ratio, which only stages it, then select 0xFF and set again, which
// applies or stores all that is staged. The ring and graphics items act at once.
constexpr uint32_t kPerformanceModeOffset = 52;
// Byte of core 0; core n follows at this offset plus n, so core 1 is at 54.
constexpr uint32_t kPerformanceStoredOffset = 53;
constexpr uint32_t kEfficientModeOffset = 70;
// Laid out the same way for the efficient cores: core 3 is at 74.
constexpr uint32_t kEfficientStoredOffset = 71;
constexpr uint32_t kStoredGraphicsOffset = 50;

// Does not load in SetUp, because each case has to prepare the registers before the plug-in reads
// them.
class TurboRatioConstruction : public CpuItems {};

// minimum and count of "Performance Core Ratio" and "Efficient Core Ratio" by what the
// processor reports (base ratio 36, lowest efficient ratio 8, limit 83, MSR 0x1AD byte 0 52,
// MSR 0x650 byte 0 42).
TEST_F(TurboRatioConstruction, MinimumAndCountFollowTheProcessor) {
  struct Case {
    const char *name;
    uint64_t platformInfo;
    uint64_t flexRatio;
    uint64_t miscEnable;
    bool capabilitiesFail;
    uint32_t pMinimum, pCount, eMinimum, eCount;
  };
  // Bit 38 set means turbo is disabled; the flex ratio then no longer raises the minimums.
  constexpr uint64_t kTurboOff = proc::kDefaultMiscEnable | 1ull << 38;
  // The flex ratio sits in bits 8 to 15. The other default bits stay, and with them the unlimited
  // bins.
  constexpr uint64_t kFlex40 = proc::kDefaultFlexRatio | 40 << 8;
  // Without the default's other bits the bins count as limited, and the top of the range comes
  // from the turbo registers instead of the limit 83.
  constexpr uint64_t kLimitedFlex40 = 40 << 8;
  // Count is top - minimum + 1. By default that is 83 - 36 + 1 = 48 and 83 - 8 + 1 = 76; a flex
  // ratio of 40 gives 44 for both. With limited bins the tops are 52 and 42, hence 13 and 3. When
  // the capabilities cannot be read the count is 84 for both, whatever the minimum.
  const Case cases[] = {
      {"default", proc::kDefaultPlatformInfo, proc::kDefaultFlexRatio, proc::kDefaultMiscEnable,
       false, 36, 48, 8, 76},
      {"flex ratio", proc::kDefaultPlatformInfo, kFlex40, proc::kDefaultMiscEnable, false, 40, 44,
       40, 44},
      {"flex ratio, turbo disabled", proc::kDefaultPlatformInfo, kFlex40, kTurboOff, false, 36, 48,
       8, 76},
      {"limits not programmable", proc::kDefaultPlatformInfo & ~(1ull << 28), kFlex40,
       proc::kDefaultMiscEnable, false, 36, 48, 8, 76},
      {"bins limited", proc::kDefaultPlatformInfo, kLimitedFlex40, proc::kDefaultMiscEnable, false,
       40, 13, 40, 3},
      {"capabilities unreadable", proc::kDefaultPlatformInfo, proc::kDefaultFlexRatio,
       proc::kDefaultMiscEnable, true, 36, 84, 8, 84},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sim::InstallDefaultBoard(Board());
    SetMsr(proc::kPlatformInfo, c.platformInfo);
    SetMsr(proc::kFlexRatio, c.flexRatio);
    SetMsr(proc::kMiscEnable, c.miscEnable);
    // Makes mailbox command 0x01 finish with code 2; it has to be in place before Load, which is
    // when the capabilities are asked for.
    if (c.capabilitiesFail) Oc().AnswerWith(0x01, 0x02);
    Load();
    ItemDescriptor p = Item(kPRatio).Info(), e = Item(kERatio).Info();
    EXPECT_EQ(p.minimum, c.pMinimum);
    EXPECT_EQ(p.count, c.pCount);
    EXPECT_EQ(e.minimum, c.eMinimum);
    EXPECT_EQ(e.count, c.eCount);
    EXPECT_EQ(p.flags, ITEM_FLAG_40000000);
    // The default-ratio item keeps its table range whatever the processor says.
    EXPECT_EQ(Item(kDefaultPRatio).Info().minimum, 8u);
    EXPECT_EQ(Item(kDefaultPRatio).Info().count, 76u);
    Unload();
  }
}

class TurboRatio : public CpuItems {
 protected:
  void SetUp() override {
    CpuItems::SetUp();
    Load();
  }
  void Select(uint32_t selectItem, uint32_t core) {
    // Operation 0 is enough: the selection is kept without an apply or save bit.
    ASSERT_EQ(Item(selectItem).Set(core, 0).result, RESULT_DONE);
  }
  // Stages a ratio (not a value) for one core.
  void Stage(uint32_t ratioItem, uint32_t core, uint32_t ratio, uint32_t operation) {
    Select(ratioItem == kERatio ? kECoreSelect : kPCoreSelect, core);
    // Set takes the distance from the minimum: ratio 0x35 (53) with minimum 36 is passed as 17.
    // The ratio must not be below the minimum, or the unsigned subtraction wraps.
    uint32_t minimum = Item(ratioItem).Info().minimum;
    ASSERT_EQ(Item(ratioItem).Set(ratio - minimum, operation).result, RESULT_DONE);
  }
  // With 0xFF selected, Set works on the staged entries, and the 0 passed here does not become
  // anyone's ratio.
  ItemStatus SetAll(uint32_t ratioItem, uint32_t operation) {
    Select(ratioItem == kERatio ? kECoreSelect : kPCoreSelect, 0xFF);
    return Item(ratioItem).Set(0, operation);
  }
};

TEST_F(TurboRatio, CoreSelectCountsComeFromTheProcessorDataAndKeepTheLastIndex) {
  EXPECT_EQ(Item(kPCoreSelect).Info().count, 8u);
  EXPECT_EQ(Item(kECoreSelect).Info().count, 8u);
  EXPECT_EQ(Item(kPCoreSelect).Get(9).value, 0u);
  // 0xFF is accepted although the count is 8, because it stands for all cores. Other indexes out
  // of range are also taken here and only matter when a ratio item uses them.
  EXPECT_EQ(Item(kPCoreSelect).Set(0x1FF, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_EQ(Item(kPCoreSelect).Get().value, 0xFFu);  // the low byte
  EXPECT_EQ(Item(kECoreSelect).Get().value, 0u);     // each item its own
}

TEST_F(TurboRatio, GetItemReadsTheSelectedCoresRatio) {
  Select(kPCoreSelect, 2);
  Select(kECoreSelect, 5);
  SetMsr(proc::kEfficientTurboRatioLimit, 0x0000302A00000000);  // core 5: 0x30
  // The same ratio 51 reads 15 here and 43 from the default-ratio item, as that one keeps its own
  // minimum of 8.
  EXPECT_EQ(Item(kPRatio).Get().value, 51u - 36);
  EXPECT_EQ(Item(kERatio).Get().value, 0x30u - 8);
  EXPECT_EQ(Item(kDefaultPRatio).Get().value, 51u - 8);  // from the processor data variable
  // A ratio at or below the minimum reads 0.
  SetMsr(proc::kTurboRatioLimit, 0x0000000000200000);  // core 2: 32 < 36
  EXPECT_EQ(Item(kPRatio).Get().value, 0u);
  // An index past the eight entries leaves the value alone.
  Select(kPCoreSelect, 8);
  // Success with the value untouched: the caller cannot tell from the result that nothing was
  // read.
  auto s = Item(kPRatio).Get(1234);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(s.value, 1234u);
}

TEST_F(TurboRatio, TurboDisabledReadsZeroForEveryCore) {
  SetMsr(proc::kMiscEnable, proc::kDefaultMiscEnable | 1ull << 38);
  for (uint32_t core = 0; core < 8; ++core) {
    Select(kPCoreSelect, core);
    Select(kECoreSelect, core);
    // The 99 must be overwritten with 0 by all three items, including the one that answers from
    // the processor data variable.
    for (uint32_t id : {kPRatio, kERatio, kDefaultPRatio}) EXPECT_EQ(Item(id).Get(99).value, 0u);
  }
}

TEST_F(TurboRatio, ApplyOfAllPerformanceCoresWritesOnlyStagedBytes) {
  Stage(kPRatio, 0, 0x35, OPERATION_APPLY);
  EXPECT_EQ(Msr(proc::kTurboRatioLimit), proc::kDefaultTurboRatios);  // staged only
  // Empties the log so that the single register write counted below can only come from the apply
  // of all.
  Board().log.Clear();
  Oc().ClearCommands();
  EXPECT_EQ(SetAll(kPRatio, OPERATION_APPLY).result, RESULT_DONE);
  // Only the byte of core 0 changes; the seven cores without a staged entry keep what the register
  // held.
  EXPECT_EQ(Msr(proc::kTurboRatioLimit), (proc::kDefaultTurboRatios & ~0xFFull) | 0x35);
  EXPECT_EQ(MsrWrites(proc::kTurboRatioLimit), 1u);
  // Unlimited bins: the core domain's ratio becomes the highest staged entry.
  EXPECT_EQ(Oc().domains[0].vfWord & 0xFF, 0x35u);
  ASSERT_EQ(Commands(0x11).size(), 1u);
  EXPECT_TRUE(Traced("VfItem.VfSettings.MaxOcRatio  = 0x35\n"));
  // Staged entries stay: a later apply of all writes them again.
  SetMsr(proc::kTurboRatioLimit, proc::kDefaultTurboRatios);
  EXPECT_EQ(SetAll(kPRatio, OPERATION_APPLY).result, RESULT_DONE);
  EXPECT_EQ(Msr(proc::kTurboRatioLimit) & 0xFF, 0x35u);
}

TEST_F(TurboRatio, ApplyWithLimitedBinsOrOfEfficientCoresSendsNoMailboxCommand) {
  // Done after the load, so the ranges still are those of unlimited bins, and the apply itself has
  // to notice that the bins are now limited.
  SetMsr(proc::kFlexRatio, 0);
  Stage(kPRatio, 7, 60, OPERATION_APPLY);
  Stage(kERatio, 1, 44, OPERATION_APPLY);
  Oc().ClearCommands();
  EXPECT_EQ(SetAll(kPRatio, OPERATION_APPLY).result, RESULT_DONE);
  EXPECT_EQ(SetAll(kERatio, OPERATION_APPLY).result, RESULT_DONE);
  EXPECT_EQ(Msr(proc::kTurboRatioLimit) >> 56, 60u);
  EXPECT_EQ((Msr(proc::kEfficientTurboRatioLimit) >> 8) & 0xFF, 44u);
  // Core 0 of the efficient cores was not staged and keeps its 42.
  EXPECT_EQ(Msr(proc::kEfficientTurboRatioLimit) & 0xFF, 0x2Au);
  EXPECT_TRUE(Oc().Commands().empty());
}

TEST_F(TurboRatio, ApplyWhoseDomainSettingsCannotBeReadFails) {
  Stage(kPRatio, 0, 0x35, OPERATION_APPLY);
  // Command 0x10 reads a domain's settings. Without them there is nothing to put the new ratio
  // into, so write command 0x11 must not follow.
  Oc().AnswerWith(0x10, 0x03);
  auto s = SetAll(kPRatio, OPERATION_APPLY);
  EXPECT_EQ(s.result, RESULT_FAILED);
  EXPECT_EQ(Msr(proc::kTurboRatioLimit) & 0xFF, 0x35u);  // written before the mailbox
  EXPECT_TRUE(Commands(0x11).empty());
  EXPECT_TRUE(Traced(
      "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! "
      "error code:0x3 \n"));
}

TEST_F(TurboRatio, StoreOfAllEfficientCoresWritesTheVariableThenTheMode) {
  Stage(kERatio, 0, 45, OPERATION_SAVE);
  Stage(kERatio, 3, 47, OPERATION_SAVE);
  EXPECT_EQ(Setting(kEfficientStoredOffset), 0);  // staged only
  Firmware().ClearRequests();
  EXPECT_EQ(SetAll(kERatio, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_EQ(Setting(kEfficientStoredOffset + 0), 45);
  EXPECT_EQ(Setting(kEfficientStoredOffset + 3), 47);
  EXPECT_EQ(Setting(kEfficientModeOffset), 2);
  std::vector<uint32_t> written;
  for (const auto &r : Firmware().Requests())
    if (r.isWrite) written.push_back(r.fieldOffset);
  // One write for each staged core, in core order, and the mode byte last. Cores that were not
  // staged get no write.
  EXPECT_EQ(written, (std::vector<uint32_t>{71, 74, 70}));
  EXPECT_EQ(Setting(kPerformanceModeOffset), 0);
  EXPECT_EQ(MsrWrites(proc::kEfficientTurboRatioLimit), 0u);
}

TEST_F(TurboRatio, ApplyRightAfterAStoreWritesTheStoredRatiosNotTheRegisters) {
  Stage(kPRatio, 1, 55, OPERATION_SAVE);
  ASSERT_EQ(SetAll(kPRatio, OPERATION_SAVE).result, RESULT_DONE);
  // Clears the byte behind the plug-in's back. It can only be 55 again afterwards if the apply
  // wrote the variable a second time.
  Store().SetByte(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME", kPerformanceStoredOffset + 1,
                  0);
  Board().log.Clear();
  auto s = SetAll(kPRatio, OPERATION_APPLY);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(Setting(kPerformanceStoredOffset + 1), 55);
  EXPECT_EQ(MsrWrites(proc::kTurboRatioLimit), 0u);
  // The apply cleared the flag: the next apply of all goes to the register.
  Stage(kPRatio, 1, 56, OPERATION_APPLY);
  EXPECT_EQ(SetAll(kPRatio, OPERATION_APPLY).result, RESULT_DONE);
  EXPECT_EQ((Msr(proc::kTurboRatioLimit) >> 8) & 0xFF, 56u);
}

TEST_F(TurboRatio, BadIndexFailsAndStagesNothingAndDefaultRatioIsReadOnly) {
  Select(kPCoreSelect, 9);
  EXPECT_EQ(Item(kPRatio).Set(10, OPERATION_APPLY).result, RESULT_FAILED);
  // Succeeds with nothing to write: the refused index 9 left no staged entry, so the register
  // keeps its defaults.
  EXPECT_EQ(SetAll(kPRatio, OPERATION_APPLY).result, RESULT_DONE);
  EXPECT_EQ(Msr(proc::kTurboRatioLimit), proc::kDefaultTurboRatios);
  EXPECT_EQ(Item(kDefaultPRatio).Set(10, OPERATION_APPLY | OPERATION_SAVE).result,
            RESULT_NO_ANSWER);
}

// Loads in each test, since the range test has to change the flex ratio between two loads.
class RingRatio : public CpuItems {};

TEST_F(RingRatio, RangeComesFromTheLimitOrTheRegister) {
  Load();
  EXPECT_EQ(Item(kRingRatio).Info().minimum, 8u);
  EXPECT_EQ(Item(kRingRatio).Info().count, 76u);  // limit 83
  Unload();
  SetMsr(proc::kFlexRatio, 0);  // bins limited: the highest ring ratio 47 of MSR 0x620
  Load();
  // 47 - 8 + 1 = 40, where the limit gave 83 - 8 + 1 = 76.
  EXPECT_EQ(Item(kRingRatio).Info().count, 40u);
}

TEST_F(RingRatio, SetWritesBothFieldsAndTheRingDomain) {
  Load();
  SetMsr(proc::kRingRatioLimit, 0xABCD8000 | 0x0820);
  EXPECT_EQ(Item(kRingRatio).Get().value, 0x20u - 8);
  EXPECT_EQ(Item(kRingRatio).Set(30, 0).result, RESULT_DONE);
  // Value 30 is ratio 38, put into bits 0 to 6 and 8 to 14. Bit 15 and the upper half survive,
  // giving 0xABCDA626. Operation 0 was enough, so the item writes whatever the operation.
  EXPECT_EQ(Msr(proc::kRingRatioLimit), 0xABCD8000u | 38u << 8 | 38u);
  EXPECT_EQ(Oc().domains[2].vfWord & 0xFF, 38u);
  EXPECT_EQ(Item(kRingRatio).Get().value, 30u);
  // A ratio at or below the minimum reads 0, not a wrapped value.
  SetMsr(proc::kRingRatioLimit, 0x0505);
  EXPECT_EQ(Item(kRingRatio).Get().value, 0u);
}

TEST_F(RingRatio, UnreadDomainSettingsAreNeverSent) {
  Load();
  Oc().AnswerWith(0x10, 0x05);
  Oc().ClearCommands();
  EXPECT_EQ(Item(kRingRatio).Set(30, OPERATION_APPLY).result, RESULT_FAILED);
  EXPECT_TRUE(Commands(0x11).empty());
  EXPECT_TRUE(Traced(
      "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! "
      "error code:0x5 \n"));
  Oc().ClearAnswers();
  // Now the settings can be read but writing them back fails, which has to be reported just the
  // same.
  Oc().AnswerWith(0x11, 0x06);
  EXPECT_EQ(Item(kRingRatio).Set(30, OPERATION_APPLY).result, RESULT_FAILED);
}

// Leaves the load to each test, because one of them must make the mapping fail beforehand.
class GraphicsRatio : public CpuItems {};

TEST_F(GraphicsRatio, DefaultIsTheCapabilityAndValueFollowsTheDomainOrTheBytes) {
  Load();
  ItemDescriptor d = Item(kGraphicsRatio).Info();
  EXPECT_EQ(d.defaultValue, 21u);
  EXPECT_EQ(d.flags, ITEM_FLAG_08000000 | ITEM_FLAG_40000000);
  // Domain ratio 0 and no limit: the capability byte.
  EXPECT_EQ(Item(kGraphicsRatio).Get().value, 21u);
  Board().memory.Write8(proc::kGraphicsRatioLimit, 30);
  EXPECT_EQ(Item(kGraphicsRatio).Get().value, 29u);
  // The domain's ratio wins over the limit byte, which still holds 30: the answer is 40 - 1 = 39,
  // while the trace shows the 40 before the subtraction.
  Oc().domains[1].vfWord = 40;
  EXPECT_EQ(Item(kGraphicsRatio).Get().value, 39u);
  EXPECT_TRUE(Traced("[GT_RATIO_ITEM::GetItem]pStatus->value = 40 \n"));
}

TEST_F(GraphicsRatio, SetWritesDomainLimitByteAndOnSaveTheVariable) {
  Load();
  auto s = Item(kGraphicsRatio).Set(29, OPERATION_APPLY);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(s.value, 29u);
  EXPECT_EQ(s.operation, OPERATION_APPLY);
  EXPECT_EQ(Oc().domains[1].vfWord & 0xFF, 30u);
  EXPECT_EQ(Board().memory.Read8(proc::kGraphicsRatioLimit), 30);
  EXPECT_EQ(Setting(kStoredGraphicsOffset), 0);
  s = Item(kGraphicsRatio).Set(24, OPERATION_SAVE);
  EXPECT_EQ(s.result, RESULT_DONE);
  // A save also applies: the apply bit is added to the caller's operation, and the limit byte
  // follows the stored ratio, 24 + 1 = 25.
  EXPECT_EQ(s.operation, OPERATION_SAVE | OPERATION_APPLY);
  EXPECT_EQ(Setting(kStoredGraphicsOffset), 25);
  EXPECT_EQ(Board().memory.Read8(proc::kGraphicsRatioLimit), 25);
}

TEST_F(GraphicsRatio, FailedSetLeavesTheLimitByteAndVariable) {
  Load();
  Oc().AnswerWith(0x11, 0x04);
  // The domain is written first, and its failure ends the call before the limit byte and the
  // variable, even though a save was asked for.
  EXPECT_EQ(Item(kGraphicsRatio).Set(29, OPERATION_SAVE).result, RESULT_FAILED);
  EXPECT_EQ(Board().memory.Read8(proc::kGraphicsRatioLimit), proc::kDefaultGraphicsRatioLimit);
  EXPECT_EQ(Setting(kStoredGraphicsOffset), 0);
  EXPECT_TRUE(Traced(
      "[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error "
      "code:0x4 \n"));
}

TEST_F(GraphicsRatio, UnmappableRatioBytesReadAsZero) {
  // Set before Load, because the default value is taken from the capability byte during the load.
  Board().memory.FailMappingAt(proc::kGraphicsRegisterPage);
  Load();
  EXPECT_EQ(Item(kGraphicsRatio).Info().defaultValue, 0xFFFFFFFFu);  // 0 - 1
  Board().memory.Write8(proc::kGraphicsRatioLimit, 0);
  EXPECT_EQ(Item(kGraphicsRatio).Get().value, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace cputest
