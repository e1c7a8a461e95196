/*
 * Loads the plug-in and checks the behaviour its items share, using the six items of group 0x00 as
 * the plain example. Load() fills the host's registration list and the trace log, and the tests
 * compare both with fixed tables. Items are then called through their callbacks to see what they
 * report and refuse. The last tests call the library's exports directly, and unload and reload it
 * to show that no state carries over.
 */
#include <gtest/gtest.h>

#include "tests/support/brellis_host.h"

namespace {

using support::BrellisTest;

// In registration order: the first test compares this list position by position, so a reordered
// entry fails it.
constexpr uint32_t kGroup00[] = {0x000600A0, 0x00060001, 0x00060008,
                                 0x00060009, 0x00070005, 0x0006000C};

class ItemSpine : public BrellisTest {};

TEST_F(ItemSpine, LoadRegistersGroup00InOrderWithTraces) {
  Load();
  std::vector<uint32_t> ids = RegisteredIds();
  ASSERT_GE(ids.size(), 6u);
  // Just the first six are compared, because other groups register after this one. The size check
  // above keeps begin() + 6 within the list.
  EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + 6),
            std::vector<uint32_t>(std::begin(kGroup00), std::end(kGroup00)));
  // Two lines per item, twelve in all. Interleaving them shows that each item is registered before
  // the next is initialized.
  std::vector<std::string> expected;
  for (uint32_t id : kGroup00) {
    char line[64];
    std::snprintf(line, sizeof line, "to initialize item %08X\r\n", id);
    expected.push_back(line);
    std::snprintf(line, sizeof line, "register item %08X\r\n", id);
    expected.push_back(line);
  }
  ASSERT_GE(Traces().size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(Traces().begin(), Traces().begin() + expected.size()),
            expected);
}

TEST_F(ItemSpine, EveryItemHasCallbacksOfItsOwn) {
  Load();
  auto items = Items();
  // A callback receives just the record to fill, with nothing that says which item is meant, so
  // two items sharing a function could not be told apart. Starting j at i + 1 compares each pair
  // once.
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = i + 1; j < items.size(); ++j) {
      EXPECT_NE(items[i].callbacks.getInfo, items[j].callbacks.getInfo);
      EXPECT_NE(items[i].callbacks.getItem, items[j].callbacks.getItem);
      EXPECT_NE(items[i].callbacks.setItem, items[j].callbacks.setItem);
    }
}

TEST_F(ItemSpine, SystemItemsReportTheirNumbersAndRefuseValues) {
  Load();
  struct Expect {
    uint32_t id;
    const char *name;
    uint32_t value;
    uint32_t step, count;
  };
  const Expect table[] = {{0x000600A0, nullptr, 0, 0, 0},
                          {0x00060001, "Item flag", 0x40, 0, 0},
                          {0x00060008, "Item capability", 0, 0, 0},
                          {0x00060009, "Item control", 0, 0, 0},
                          {0x00070005, "New CPU Installed", 0, 1, 2},
                          {0x0006000C, nullptr, 0, 0, 0}};
  for (const auto &e : table) {
    SCOPED_TRACE(e.id);
    auto item = Item(e.id);
    ItemDescriptor d = item.Info();
    EXPECT_EQ(d.flags, 0x40000000u);
    if (e.name)
      EXPECT_STREQ(d.name, e.name);
    else
      EXPECT_EQ(d.name, nullptr);
    EXPECT_EQ(d.step, e.step);
    EXPECT_EQ(d.count, e.count);
    EXPECT_EQ(d.defaultValue, 0u);
    EXPECT_EQ(d.options, nullptr);
    // Result 1, never 33, although each value equals its default.
    ItemStatus s = item.Get(0xDEAD);
    EXPECT_EQ(s.result, RESULT_DONE);
    EXPECT_EQ(s.value, e.value);
    // The refusal must hold even with both operation bits given, and the following Get() shows
    // that the 5 was not kept.
    s = item.Set(5, OPERATION_SAVE | OPERATION_APPLY);
    EXPECT_EQ(s.result, RESULT_NOT_SUPPORTED);
    EXPECT_EQ(item.Get().value, e.value);
  }
}

TEST_F(ItemSpine, EntryWithOtherReasonsRegistersNothing) {
  Load();
  size_t before = host::Registered().size();
  auto entry = library_->Function<int32_t (*)(void *, uint32_t, void *)>("DllMain");
  ASSERT_NE(entry, nullptr);
  // Reason 0 is process detach, and 2 and 3 are thread attach and detach. Each must return 1 and
  // leave the list as Load() made it.
  for (uint32_t reason : {0u, 2u, 3u}) EXPECT_EQ(entry(nullptr, reason, nullptr), 1);
  EXPECT_EQ(host::Registered().size(), before);
}

TEST_F(ItemSpine, MainExportsDoNothing) {
  Load();
  for (const char *name : {"main", "mainA", "mainW"}) {
    auto f = library_->Function<void (*)(uint32_t, uint32_t, uint32_t, uint32_t)>(name);
    ASSERT_NE(f, nullptr) << name;
    // The size is taken anew for each export, so a logged access is blamed on the export that
    // caused it.
    size_t logged = Board().log.Entries().size();
    f(1, 2, 3, 4);
    EXPECT_EQ(Board().log.Entries().size(), logged) << name;
  }
}

TEST_F(ItemSpine, ReloadStartsFromZeroedState) {
  Load();
  size_t first = host::Registered().size();
  Unload();
  Load();
  // Registration state surviving the unload would show as a different count, or as a first item
  // other than the group's header.
  EXPECT_EQ(host::Registered().size(), first);
  EXPECT_EQ(RegisteredIds().front(), 0x000600A0u);
}

}  // namespace
