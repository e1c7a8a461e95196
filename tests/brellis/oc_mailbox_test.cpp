// The overclocking mailbox as the loaded plug-in drives it: the transaction on MSR 0x150,
// busy and disagreeing processors, completion codes, the voltage field encodings and the
// AVX offset word (transactions from several threads: shared_device_threads_test.cpp).
#include <gtest/gtest.h>

#include "tests/brellis/cpu_items_fixture.h"

namespace cputest {
namespace {

using Disagree = OcMailboxModel::Disagree;

using OcMailbox = OcMailboxTest;

TEST_F(OcMailbox, IdleMailboxRunsOneCommandWithTwoReadBacksTenMillisecondsApart) {
  auto s = Item(kAvxOffset).Get(77);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(s.value, 0u);
  // One poll finds it idle, the command, the poll after it, two read-backs.
  EXPECT_EQ(MsrPattern(0x150), "RWRRR");
  std::vector<sim::Access> accesses;
  for (const auto &a : Board().log.Entries())
    if (a.address == 0x150 && (a.op == sim::Op::MsrRead || a.op == sim::Op::MsrWrite))
      accesses.push_back(a);
  ASSERT_EQ(accesses.size(), 5u);
  EXPECT_EQ(accesses[1].value, 0x8000001A00000000ull);
  EXPECT_GT(accesses[1].time, accesses[0].time);  // the poll's 1 ms wait came first
  EXPECT_GT(accesses[4].time - accesses[3].time, 10u);
  ASSERT_EQ(Oc().Commands().size(), 1u);
  EXPECT_EQ(Oc().Commands()[0].code, 0x1A);
}

TEST_F(OcMailbox, BusyThroughAllThousandPollsSendsNothing) {
  Oc().StayBusyFor(1000);
  uint64_t before = Board().clock.Elapsed();
  auto s = Item(kAvxOffset).Get(77);
  EXPECT_EQ(s.result, RESULT_FAILED);
  EXPECT_EQ(s.value, 77u);
  EXPECT_EQ(MsrPattern(0x150), std::string(1000, 'R'));
  EXPECT_TRUE(Oc().Commands().empty());
  EXPECT_GE(Board().clock.Elapsed() - before, 1000u);
}

TEST_F(OcMailbox, ReadyOnTheLastPollStillRuns) {
  Oc().StayBusyFor(999);
  EXPECT_EQ(Item(kAvxOffset).Get().result, RESULT_DONE);
  EXPECT_EQ(MsrPattern(0x150), std::string(1000, 'R') + "WRRR");
}

TEST_F(OcMailbox, ReadBacksThatDisagree) {
  struct Case {
    Disagree which;
    int32_t result;
  };
  // Only both halves differing fails; otherwise the first read-back is the answer.
  for (Case c : {Case{Disagree::Data, RESULT_DONE}, Case{Disagree::Command, RESULT_DONE},
                 Case{Disagree::Both, RESULT_FAILED}}) {
    SCOPED_TRACE(static_cast<int>(c.which));
    Oc().avxWord = 0x000000C0;  // offset 6
    Oc().DisagreeOnReadBack(c.which);
    auto s = Item(kAvxOffset).Get(77);
    EXPECT_EQ(s.result, c.result);
    EXPECT_EQ(s.value, c.result == RESULT_DONE ? 6u : 77u);
    Oc().DisagreeOnReadBack(Disagree::None);
  }
}

TEST_F(OcMailbox, UnconfirmedSettingIsAFailureNotDone) {
  // The processor ran the command, but the library cannot tell: no completion code was read.
  Oc().DisagreeOnReadBack(Disagree::Both);
  EXPECT_EQ(SetBlock(kCoreVoltage, {1, 950, kListEnd}).result, RESULT_FAILED);
  EXPECT_EQ(Item(kRingRatio).Set(30, OPERATION_APPLY).result, RESULT_FAILED);
  EXPECT_EQ(Item(kGraphicsRatio).Set(29, OPERATION_APPLY).result, RESULT_FAILED);
}

TEST_F(OcMailbox, CompletionCodeIsHandedBackAndTraced) {
  Oc().AnswerWith(0x10, 0x07);
  EXPECT_EQ(Item(kGraphicsRatio).Get().result, RESULT_FAILED);
  EXPECT_TRUE(
      Traced("[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage "
             "error!!! error code:0x7 \n"));
}

// Millivolts and the mailbox fields, through "Global Core SVID Voltage" (offset bias 999,
// target base 250): what a set writes, and what a get of that field reads back.
TEST_F(OcMailbox, VoltageFieldEncodings) {
  struct TargetCase {
    uint32_t mv;
    uint32_t field;
    bool readsBack;
  };
  for (TargetCase c : {TargetCase{1000, 0x400, true},
                       {1250, 0x500, true},
                       {700, 0x2CD, true},
                       {1920, 0x7AE, true},
                       {3999, 0xFFF, true},
                       {4000, 0xFFF, false},
                       {4095, 0xFFF, false}}) {
    SCOPED_TRACE(c.mv);
    ASSERT_EQ(SetBlock(kCoreVoltage, {1, c.mv - 250, 2, 1, kListEnd}).result, RESULT_DONE);
    uint32_t word = Oc().domains[0].vfWord;
    EXPECT_EQ((word >> 8) & 0xFFF, c.field);
    std::vector<uint32_t> block;
    ASSERT_EQ(GetBlock(kCoreVoltage, block).result, RESULT_DONE);
    if (c.readsBack) {
      EXPECT_EQ(block[8] + 250, c.mv);
    }
  }
  struct OffsetCase {
    int32_t mv;
    uint32_t field;
    int32_t readBack;
  };
  for (OffsetCase c : {OffsetCase{-50, 0x7CD, -50},
                       {50, 0x033, 50},
                       {999, 0x3FF, 999},
                       {-999, 0x401, -999},
                       {-1, 0x7FF, -1},
                       {0, 0, 0},
                       // limited to what the 11-bit field holds
                       {1000, 0x3FF, 999},
                       {-1000, 0x400, -1000},
                       {-1024, 0x400, -1000}}) {
    SCOPED_TRACE(c.mv);
    ASSERT_EQ(SetBlock(kCoreVoltage, {0, static_cast<uint32_t>(c.mv + 999), kListEnd}).result,
              RESULT_DONE);
    EXPECT_EQ(Oc().domains[0].vfWord >> 21, c.field);
    std::vector<uint32_t> block;
    ASSERT_EQ(GetBlock(kCoreVoltage, block).result, RESULT_DONE);
    EXPECT_EQ(static_cast<int32_t>(block[1]) - 999, c.readBack);
  }
  // A target of 0 stays 0 both ways, and the field 0x400 is written back as it was read.
  Oc().domains[0].vfWord = 0x400u << 21 | 1u << 20;
  ASSERT_EQ(SetBlock(kCoreVoltage, {kListEnd}).result, RESULT_DONE);
  EXPECT_EQ(Oc().domains[0].vfWord, 0x400u << 21 | 1u << 20);
}

TEST_F(OcMailbox, AvxOffsetKeepsTheOtherBitsOfItsWord) {
  Oc().avxWord = 0x00000400;
  auto s = Item(kAvxOffset).Set(3, 0);  // whatever the operation
  EXPECT_EQ(s.result, RESULT_DONE);
  auto writes = Commands(0x1B);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].dataIn, 0x00000460u);
  EXPECT_EQ(Item(kAvxOffset).Get().value, 3u);
  EXPECT_EQ(Item(kAvxOffset).Set(31, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_EQ(Oc().avxWord, 0x000007E0u);
}

TEST_F(OcMailbox, AvxOffsetRefusesWhatItsFieldCannotHoldAndReportsFailures) {
  Oc().avxWord = 0x00000400;
  EXPECT_EQ(Item(kAvxOffset).Set(32, OPERATION_APPLY).result, RESULT_FAILED);
  EXPECT_TRUE(Oc().Commands().empty());
  Oc().AnswerWith(0x1A, 0x09);
  EXPECT_EQ(Item(kAvxOffset).Get(7).result, RESULT_FAILED);
  EXPECT_EQ(Item(kAvxOffset).Get(7).value, 7u);
  EXPECT_EQ(Item(kAvxOffset).Set(3, OPERATION_APPLY).result, RESULT_FAILED);
  EXPECT_TRUE(Commands(0x1B).empty());
  Oc().ClearAnswers();
  Oc().AnswerWith(0x1B, 0x09);
  EXPECT_EQ(Item(kAvxOffset).Set(3, OPERATION_APPLY).result, RESULT_FAILED);
  EXPECT_EQ(Oc().avxWord, 0x00000400u);
}

class AvxOffsetLoad : public CpuItems {};

TEST_F(AvxOffsetLoad, DefaultIsTheOffsetTheProcessorHoldsAtLoad) {
  Oc().avxWord = 0x000004A0;
  Load();
  EXPECT_EQ(Item(kAvxOffset).Info().defaultValue, 5u);
  Unload();
  Oc().avxWord = 0x000004A0;
  Oc().AnswerWith(0x1A, 0x01);
  Load();
  EXPECT_EQ(Item(kAvxOffset).Info().defaultValue, 0u);  // the table's
}

}  // namespace
}  // namespace cputest
