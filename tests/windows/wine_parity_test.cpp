// The Linux build held to the answers the Windows build gives under Wine: the same
// default board, with the firmware-table service present but failing, as Wine's is.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/brellis_host.h"
#include "tests/windows/wine_expectations.h"

namespace {

// Compares the plug-in with the tables of expected answers on a board whose firmware-table service
// is present but fails. SetUp sets that state after the base class's SetUp and before Load, so the
// plug-in meets it while loading. The tests then check registration order, each listed item's
// description and answers, and the callbacks that need the Global Lock.
class WineParity : public support::BrellisTest {
 protected:
  void SetUp() override {
    BrellisTest::SetUp();
    Board().system.service = sim::FirmwareTableService::PresentFailing;
    Load();
  }
};

TEST_F(WineParity, LeadingItemsRegisterInOrder) {
  std::vector<uint32_t> ids = RegisteredIds();
  // Stops the test on a short list, because std::equal below would read past its end.
  ASSERT_GE(ids.size(), std::size(wintest::kLeadingIds));
  EXPECT_TRUE(
      std::equal(std::begin(wintest::kLeadingIds), std::end(wintest::kLeadingIds), ids.begin()));
}

TEST_F(WineParity, ItemsAnswerAsUnderWine) {
  for (const auto &e : wintest::kExpectedItems) {
    SCOPED_TRACE(testing::Message() << std::hex << e.id);
    auto item = Find(e.id);
    ASSERT_TRUE(item.has_value());
    ItemDescriptor d = item->Info();
    if (e.name) {
      EXPECT_STREQ(d.name, e.name);
    } else {
      EXPECT_EQ(d.name, nullptr);
    }
    EXPECT_EQ(d.flags, e.flags);
    EXPECT_EQ(d.count, e.count);
    // 0xDEAD marks a value that GetItem left alone; Set below passes on whatever came back.
    ItemStatus got = item->Get(0xDEAD);
    EXPECT_EQ(got.result, e.getResult);
    if (e.getValue != wintest::kAnyValue) {
      EXPECT_EQ(got.value, e.getValue);
    }
    EXPECT_EQ(item->Set(got.value, 0).result, e.setResult);
  }
}

TEST_F(WineParity, GlobalLockItemsAnswerMinusOneAndTouchNoPort) {
  for (const auto &c : wintest::kGlobalLockCalls) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    auto item = Find(c.id);
    ASSERT_TRUE(item.has_value());
    uint32_t words[4];
    std::memcpy(words, c.words, sizeof words);
    ItemStatus s{};
    s.value = c.value;
    s.dataSize = c.dataSize;
    s.dataBuffer = c.dataSize != 0 ? words : nullptr;
    // Cleared right before the callback, so the port counts cover that call alone.
    Board().log.Clear();
    (c.set ? item->callbacks.setItem : item->callbacks.getItem)(&s);
    EXPECT_EQ(s.result, RESULT_NO_ANSWER);
    EXPECT_EQ(Board().log.Count(sim::Op::PortRead) + Board().log.Count(sim::Op::PortWrite), 0u);
  }
}

}  // namespace
