// The four internal voltage data-block items on the simulated processor's mailbox.
#include <gtest/gtest.h>

#include "tests/brellis/cpu_items_fixture.h"

namespace cputest {
namespace {

namespace proc = sim::processor;

// The load itself sends mailbox commands, so SetUp() clears them and Commands() then counts from
// the test's own first item call.
class InternalVoltage : public CpuItems {
 protected:
  void SetUp() override {
    CpuItems::SetUp();
    Load();
    Oc().ClearCommands();
  }
  void LimitBins() { SetMsr(proc::kFlexRatio, 0); }
};

TEST_F(InternalVoltage, GetFillsTheSubItemListFromTheDomainSettings) {
  // The arguments are ratio, target in mV, mode and offset in mV, packed into the one word that
  // the domain stores.
  Oc().domains[0].vfWord = OcMailboxModel::VfWord(52, 1200, true, -50);
  std::vector<uint32_t> block;
  auto s = GetBlock(kCoreVoltage, block);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(s.dataSize, 88u);
  // Each row is seven words: sub-item, value, flags, default, minimum, step and count. Values are
  // steps above the minimum: offset -50 gives -50 + 999 = 949, and target 1200 gives 1200 - 250 =
  // 950. Three rows and the end marker make 22 words, the 88 bytes of dataSize. The minimum
  // 0x00FFFC19 is -999 in 24-bit two's complement.
  const std::vector<uint32_t> expected = {
      0,         949, 0x08000000, 0,   0x00FFFC19, 1, 1999,  // offset: -999 .. +999 mV
      1,         950, 0x08000000, 750, 250,        1, 1671,  // target above 250 mV
      2,         1,   0x08000000, 0,   0,          1, 2,     // mode
      0xFFFFFFFF};
  EXPECT_EQ(std::vector<uint32_t>(block.begin(), block.begin() + 22), expected);
  EXPECT_EQ(block[22], 0xEEEEEEEEu);  // nothing past the block
  EXPECT_TRUE(Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0012\n"));
  EXPECT_TRUE(Traced("CurrentVfItem.VfSettings.VoltageTarget  = 0x4B0\n"));
  ASSERT_EQ(Commands(0x10).size(), 1u);
  EXPECT_EQ(Commands(0x10)[0].domain, 0);
}

TEST_F(InternalVoltage, EachItemReadsItsOwnDomainAndRanges) {
  struct Case {
    uint32_t id;
    uint8_t domain;
    uint32_t offsetMinimum, offsetCount, targetDefault, targetMinimum, targetCount;
    int16_t offsetMv;
    uint16_t targetMv;
    uint32_t offsetValue, targetValue;
  };
  // A target below its domain's minimum is reported as step 0: the system agent's 0 mV is under
  // 700, and the cache's 200 mV is under 250. The L2 row is the plain case, 900 - 700 = 200. The
  // system agent's offset starts at 0 instead of -999, so +20 mV is reported as 20.
  for (const Case &c : {
           Case{kCoreVoltage, 0, 0x00FFFC19, 1999, 750, 250, 1671, -50, 1200, 949, 950},
           Case{kSystemAgentVoltage, 4, 0, 1000, 300, 700, 601, 20, 0, 20, 0},
           Case{kL2Voltage, 5, 0x00FFFC19, 1999, 750, 700, 1101, 0, 900, 999, 200},
           Case{kCacheVoltage, 2, 0x00FFFC19, 1999, 750, 250, 1671, 10, 200, 1009, 0},
       }) {
    SCOPED_TRACE(std::to_string(c.id));
    Oc().domains[c.domain].vfWord = OcMailboxModel::VfWord(0, c.targetMv, false, c.offsetMv);
    std::vector<uint32_t> block;
    ASSERT_EQ(GetBlock(c.id, block).result, RESULT_DONE);
    EXPECT_EQ(block[1], c.offsetValue);
    EXPECT_EQ(block[4], c.offsetMinimum);
    EXPECT_EQ(block[6], c.offsetCount);
    EXPECT_EQ(block[8], c.targetValue);
    EXPECT_EQ(block[10], c.targetDefault);
    EXPECT_EQ(block[11], c.targetMinimum);
    EXPECT_EQ(block[13], c.targetCount);
    EXPECT_EQ(Oc().Commands().back().domain, c.domain);
  }
}

TEST_F(InternalVoltage, SmallOrMissingBufferIsTooSmallAndUntouched) {
  std::vector<uint32_t> block;
  // One byte less than the 88 needed. The fill pattern must survive, so the size is checked before
  // anything is copied.
  auto s = GetBlock(kCoreVoltage, block, 87);
  EXPECT_EQ(s.result, RESULT_BUFFER_TOO_SMALL);
  EXPECT_EQ(s.dataSize, 87u);
  EXPECT_EQ(block[0], 0xEEEEEEEEu);
  // Zero initialisation leaves the buffer pointer null while the size is sufficient, so this
  // reaches the pointer check and not the size check. The callback is called directly because
  // GetBlock() supplies a buffer.
  ItemStatus n{};
  n.dataSize = 88;
  Item(kCoreVoltage).callbacks.getItem(&n);
  EXPECT_EQ(n.result, RESULT_BUFFER_TOO_SMALL);
}

TEST_F(InternalVoltage, FailedReadIsReportedAndCopiesNothing) {
  Oc().AnswerWith(0x10, 0x0A);
  std::vector<uint32_t> block;
  EXPECT_EQ(GetBlock(kCoreVoltage, block).result, RESULT_FAILED);
  EXPECT_EQ(block[0], 0xEEEEEEEEu);
  EXPECT_TRUE(
      Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0xA \n"));
  // A set starts from the current settings and replaces just the fields named in the list. When
  // that read fails there is nothing to merge into, so the write command 0x11 is not sent.
  EXPECT_EQ(SetBlock(kCoreVoltage, {1, 950, kListEnd}).result, RESULT_FAILED);
  EXPECT_TRUE(Commands(0x11).empty());
}

TEST_F(InternalVoltage, SetAppliesThePairsAndForcesTargetZeroInModeZeroWhenBinsAreLimited) {
  struct Case {
    const char *name;
    bool limited;
    std::vector<uint32_t> list;
    uint16_t targetMv;
    bool mode;
  };
  // Step 950 means 250 + 950 = 1200 mV. Limited bins in mode 0 turn the target into 0 mV, whatever
  // was asked: step 0 alone would have meant 250 mV. Mode 1, or unlimited bins, keeps the 1200.
  const Case cases[] = {
      {"target 0, mode 0, limited", true, {1, 0, 2, 0, kListEnd}, 0, false},
      {"target 950, mode left at 0, limited", true, {1, 950, kListEnd}, 0, false},
      {"target 950, mode left at 0, unlimited", false, {1, 950, kListEnd}, 1200, false},
      {"target 950 in mode 1, limited", true, {2, 1, 1, 950, kListEnd}, 1200, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The domain is seeded anew for each case. Its 1100 mV matches no expected target, so a set
    // that changed nothing would be noticed.
    Oc().domains[0].vfWord = OcMailboxModel::VfWord(52, 1100, false, -20);
    // Written in both branches, because a 0 left by the previous case would otherwise make the
    // unlimited case limited.
    SetMsr(proc::kFlexRatio, c.limited ? 0 : proc::kDefaultFlexRatio);
    ASSERT_EQ(SetBlock(kCoreVoltage, c.list).result, RESULT_DONE);
    uint32_t word = Oc().domains[0].vfWord;
    EXPECT_EQ(OcMailboxModel::TargetMv(word), c.targetMv);
    EXPECT_EQ((word >> 20) & 1, c.mode ? 1u : 0u);
    EXPECT_EQ(OcMailboxModel::OffsetMv(word), -20);  // no pair named it
    EXPECT_EQ(word & 0xFF, 52u);                     // the ratio always stays
  }
}

TEST_F(InternalVoltage, EmptyListWritesTheCurrentSettingsBackAfterClearingFivrBitThree) {
  // 0x0C has bits 2 and 3 set, and clearing bit 3 alone leaves 0x04.
  Oc().fivrWord = 0x0000000C;
  Oc().domains[2].vfWord = OcMailboxModel::VfWord(47, 1100, true, 30);
  const uint32_t before = Oc().domains[2].vfWord;
  // The marker comes first, so the pair behind it must be ignored: applied, it would have moved
  // the target from 1100 to 1200 mV.
  ASSERT_EQ(SetBlock(kCacheVoltage, {kListEnd, 1, 950}).result, RESULT_DONE);
  EXPECT_EQ(Oc().fivrWord, 0x00000004u);
  EXPECT_EQ(Oc().domains[2].vfWord, before);
  std::vector<uint8_t> order;
  for (const auto &c : Oc().Commands()) order.push_back(c.code);
  // The FIVR word is read and written back before the voltage word is read and written.
  EXPECT_EQ(order, (std::vector<uint8_t>{0x14, 0x15, 0x10, 0x11}));
  EXPECT_TRUE(Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0028\n"));
}

TEST_F(InternalVoltage, UnreadFivrConfigurationIsNotWrittenButTheVoltageIs) {
  Oc().fivrWord = 0x0000000C;
  // The failed FIVR read skips just its own write. The voltage part goes on and alone decides the
  // result, so the set still reports done.
  Oc().AnswerWith(0x14, 0x02);
  EXPECT_EQ(SetBlock(kCoreVoltage, {2, 1, 1, 950, kListEnd}).result, RESULT_DONE);
  EXPECT_TRUE(Commands(0x15).empty());
  EXPECT_EQ(Oc().fivrWord, 0x0000000Cu);
  EXPECT_EQ(OcMailboxModel::TargetMv(Oc().domains[0].vfWord), 1200);
  EXPECT_TRUE(Traced("GetFivrConfig error!!! error code:0x2 \n"));
}

TEST_F(InternalVoltage, PairsAreReadOnlyInsideTheBuffer) {
  Oc().domains[4].vfWord = OcMailboxModel::VfWord(0, 1000, true, 0);
  // No end marker: only the pair inside dataSize counts, not the one past it.
  ASSERT_EQ(SetBlock(kSystemAgentVoltage, {0, 50, 1, 100}, 8).result, RESULT_DONE);
  EXPECT_EQ(OcMailboxModel::OffsetMv(Oc().domains[4].vfWord), 50);
  EXPECT_EQ(OcMailboxModel::TargetMv(Oc().domains[4].vfWord), 1000);
  EXPECT_TRUE(Traced("*ptr  : 0x0, *(ptr + 1) : 0x32\n"));  // this domain's own text
  // A half pair at the end is not read; a missing buffer is an empty list.
  ASSERT_EQ(SetBlock(kSystemAgentVoltage, {1, 100}, 6).result, RESULT_DONE);
  EXPECT_EQ(OcMailboxModel::TargetMv(Oc().domains[4].vfWord), 1000);
  ASSERT_EQ(SetBlock(kSystemAgentVoltage, {}, 88).result, RESULT_DONE);
  EXPECT_EQ(OcMailboxModel::OffsetMv(Oc().domains[4].vfWord), 50);
}

TEST_F(InternalVoltage, RefusedSettingFails) {
  // The read still succeeds here and just the write is refused, which has to reach the caller as a
  // failure too.
  Oc().AnswerWith(0x11, 0x0B);
  EXPECT_EQ(SetBlock(kL2Voltage, {1, 300, kListEnd}).result, RESULT_FAILED);
  EXPECT_TRUE(
      Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0xB \n"));
}

}  // namespace
}  // namespace cputest
