// Group 0x0B's own classes against a stand-in for their group: the turbo profile item with
// the graphics ratio presence byte either way, and the power-save switch when an option
// object is missing.
#include "items/group0b/performance_items.h"

#include <gtest/gtest.h>

#include <map>

#include "framework/item.h"
#include "items/group0b/group0b_items.h"
#include "items/shared/cross_group_state.h"

// What group 0x03 and the group 0x0B module would leave behind.
uint8_t cpu::GtRatioItemPresent = 1;

namespace {

// The descriptor is a base of its own, so that it is filled in before the item reads it.
struct OptionDescriptor {
  ItemDescriptor descriptor;
};

// An option whose home is a plain word.
class Option : private OptionDescriptor, public C_VALUE_ITEM {
 public:
  explicit Option(uint32_t id)
      : OptionDescriptor{{id, "option", 0, 0, 0, 0, 0, nullptr, 0, 0}}, C_VALUE_ITEM(&descriptor) {}
  void ReadValue(uint32_t *value) override { *value = home; }
  void WriteValue(uint32_t value) override { home = value; }
  uint32_t home = 0;
};

std::map<uint32_t, C_ITEM *> g_objects;

}  // namespace

C_ITEM *framework::Group0BObject(uint32_t id) {
  auto it = g_objects.find(id);
  return it == g_objects.end() ? nullptr : it->second;
}

namespace {

ItemDescriptor ThreeOptionDescriptor(uint32_t id) {
  return ItemDescriptor{id, "item", 0, 0, 0, 1, 3, nullptr, 0, 0};
}

TEST(TurboProfile, WithdrawnExactlyWhenTheGraphicsRatioItemIsPresent) {
  for (uint8_t present : {1, 0, 2}) {
    SCOPED_TRACE(int(present));
    cpu::GtRatioItemPresent = present;
    ItemDescriptor d = ThreeOptionDescriptor(0x0B060024);
    C_TURBO_PROFILE item(&d);
    ItemDescriptor out{};
    item.GetInfo(&out);
    EXPECT_EQ((out.flags & ITEM_FLAG_INTERNAL) != 0, present == 1);
    // The C_ITEM defaults serve it.
    ItemStatus s{};
    s.value = 7;
    item.GetItem(&s);
    EXPECT_EQ(s.result, RESULT_NOT_SUPPORTED);
    EXPECT_EQ(s.value, 7u);
    item.SetItem(&s);
    EXPECT_EQ(s.result, RESULT_NOT_SUPPORTED);
  }
  cpu::GtRatioItemPresent = 1;
}

TEST(PowerSave, MissingOptionsCountAsNoPowerSavingAndAreSkipped) {
  Option cStates(0x0B070061);
  Option speedStep(0x0B070060);
  g_objects = {{0x0B070061, &cStates}, {0x0B070060, &speedStep}};  // no package limit
  cStates.home = 1;
  ItemDescriptor d = ThreeOptionDescriptor(0x0B060055);
  C_POWER_SAVE_C_STATE item(&d);
  ItemStatus s{};
  s.value = 99;
  item.GetItem(&s);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(s.value, 0u);
  s.value = 0;
  item.SetItem(&s);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(cStates.home, 255u);
  EXPECT_EQ(speedStep.home, 1u);
  g_objects.clear();
}

}  // namespace
