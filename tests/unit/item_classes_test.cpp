#include <gtest/gtest.h>

#include "framework/item.h"
#include "framework/item_arena.h"
#include "framework/item_module.h"
#include "sim/board.h"
#include "sim/host_standin.h"
#include "tests/support/item_parts.h"

namespace {

using support::PlainDescriptor;
using support::UnansweredStatus;

// A value item whose home is a plain word, counting reads and writes.
class CountingValueItem : public C_VALUE_ITEM {
 public:
  using C_VALUE_ITEM::C_VALUE_ITEM;
  void ReadValue(uint32_t *value) override {
    ++reads;
    *value = home;
  }
  void WriteValue(uint32_t value) override {
    ++writes;
    home = value;
  }
  uint32_t home = 0;
  int reads = 0;
  int writes = 0;
};

TEST(ItemClasses, BaseItemAnswersNotSupportedAndLeavesValue) {
  auto d = PlainDescriptor(0x01020304);
  C_ITEM item(&d);
  auto s = UnansweredStatus(77);
  item.GetItem(&s);
  EXPECT_EQ(s.result, RESULT_NOT_SUPPORTED);
  EXPECT_EQ(s.value, 77u);
  s = UnansweredStatus(78, OPERATION_SAVE);
  item.SetItem(&s);
  EXPECT_EQ(s.result, RESULT_NOT_SUPPORTED);
  EXPECT_EQ(s.value, 78u);
}

TEST(ItemClasses, ValueItemReadsOnceAndMarksDefault) {
  auto d = PlainDescriptor(1, 5);
  CountingValueItem item(&d);
  item.home = 5;
  auto s = UnansweredStatus();
  item.GetItem(&s);
  EXPECT_EQ(s.value, 5u);
  EXPECT_EQ(s.result, RESULT_DONE | RESULT_IS_DEFAULT);
  item.home = 9;  // someone else changes the home: not seen
  s = UnansweredStatus();
  item.GetItem(&s);
  EXPECT_EQ(s.value, 5u);
  EXPECT_EQ(item.reads, 1);
}

TEST(ItemClasses, ValueItemRereadsWhileHomeYieldsNotRead) {
  auto d = PlainDescriptor(1, 0);
  CountingValueItem item(&d);
  item.home = 0xFFFFFFFF;
  auto s = UnansweredStatus();
  item.GetItem(&s);
  EXPECT_EQ(s.value, 0xFFFFFFFFu);
  EXPECT_EQ(s.result, RESULT_DONE);
  item.home = 3;
  item.GetItem(&s);
  EXPECT_EQ(s.value, 3u);
  EXPECT_EQ(item.reads, 2);
}

TEST(ItemClasses, ValueItemStoresOnlyWithSave) {
  auto d = PlainDescriptor(1, 0);
  CountingValueItem item(&d);
  item.home = 4;
  for (uint32_t op : {0u, uint32_t{OPERATION_APPLY}}) {
    auto s = UnansweredStatus(8, op);
    item.SetItem(&s);
    EXPECT_EQ(s.result, RESULT_DONE);
  }
  EXPECT_EQ(item.writes, 0);
  auto s = UnansweredStatus();
  item.GetItem(&s);
  EXPECT_EQ(s.value, 4u);
  // A save writes even when the value equals the cache, and later reads use the cache.
  s = UnansweredStatus(4, OPERATION_SAVE);
  item.SetItem(&s);
  s = UnansweredStatus(6, OPERATION_SAVE | OPERATION_APPLY);
  item.SetItem(&s);
  EXPECT_EQ(item.writes, 2);
  s = UnansweredStatus();
  item.GetItem(&s);
  EXPECT_EQ(s.value, 6u);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(item.reads, 1);
}

TEST(ItemClasses, DefaultValueItemReadsNotRead) {
  auto d = PlainDescriptor(1, 0);
  C_VALUE_ITEM item(&d);
  auto s = UnansweredStatus();
  item.GetItem(&s);
  EXPECT_EQ(s.value, 0xFFFFFFFFu);
  EXPECT_EQ(s.result, RESULT_DONE);
}

C_ITEM *g_slots[2];
constexpr framework::StepEntry kSteps[] = {
    framework::Item<C_CONSTANT_ITEM, 7u>({0x7F060001, "a", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    framework::SupportObject<C_ITEM>(0x7F07FF00),
};

// The arena is process-wide, so its whole life is one test.
TEST(ItemArena, EndsExactlyAtFourMebibytesThenRefusesEverything) {
  sim::InstallDefaultBoard(sim::board());
  host::Clear();
  // Before exhaustion a module's steps build and register normally.
  framework::Step step = framework::FirstModuleStep<kSteps, g_slots>();
  ASSERT_NE(step.run, nullptr);
  EXPECT_EQ(step.run().run, nullptr);
  ASSERT_NE(g_slots[0], nullptr);
  ASSERT_NE(g_slots[1], nullptr);
  EXPECT_EQ(host::Registered().size(), 1u);

  uint32_t used = framework::ArenaUsed();
  uint8_t *last = static_cast<uint8_t *>(framework::ArenaRequest(framework::kItemArenaSize - used));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(framework::ArenaUsed(), framework::kItemArenaSize);
  last[framework::kItemArenaSize - used - 1] = 1;  // the whole block is ours to use
  EXPECT_EQ(framework::ArenaRequest(1), nullptr);
  EXPECT_EQ(framework::ArenaRequest(0), nullptr);

  // A registration step without memory registers nothing and leaves its slot empty.
  host::Clear();
  sim::board().system.debugOutput.clear();
  step = framework::FirstModuleStep<kSteps, g_slots>();
  step.run();
  EXPECT_EQ(g_slots[0], nullptr);
  EXPECT_EQ(g_slots[1], nullptr);
  EXPECT_TRUE(host::Registered().empty());
  ASSERT_EQ(sim::board().system.debugOutput.size(), 2u);
  EXPECT_EQ(sim::board().system.debugOutput[0], "to initialize item 7F060001\r\n");
}

TEST(ItemArenaWrap, HugeRequestCannotWrapTheCount) {
  // Runs in its own process under ctest; the arena may already be partly used.
  EXPECT_EQ(framework::ArenaRequest(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(framework::ArenaRequest(16), nullptr);
}

}  // namespace
