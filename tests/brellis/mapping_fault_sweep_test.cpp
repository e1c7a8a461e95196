// Every mapping the plug-in makes, failed in turn: the load and every item still answer,
// and no mapping is ever left behind.
#include <gtest/gtest.h>

#include "tests/support/brellis_host.h"

namespace {

using support::BrellisTest;

class MappingFaultSweep : public BrellisTest {
 protected:
  // Mappings made by one load followed by a GetItem and two SetItems (store, apply) of
  // every item, then a GetItem and a SetItem with a data block.
  uint64_t Exercise() {
    uint64_t before = Board().memory.MappingsMade();
    Load();
    for (const auto &item : Items()) {
      item.Get();
      EXPECT_TRUE(Board().memory.LiveMappings().empty()) << std::hex << item.Id();
      item.Set(1, OPERATION_SAVE);
      EXPECT_TRUE(Board().memory.LiveMappings().empty()) << std::hex << item.Id();
      item.Set(1, OPERATION_APPLY);
      EXPECT_TRUE(Board().memory.LiveMappings().empty()) << std::hex << item.Id();
      // With a data block as well, so that the items that take one get as far as the
      // hardware: fan id 1 and one source, or switch position 1.
      uint32_t block[4] = {1, 0x06030012, 0xFFFFFFFF, 0};
      for (auto callback : {item.callbacks.getItem, item.callbacks.setItem}) {
        ItemStatus s{};
        s.value = 1;
        s.operation = OPERATION_SAVE;
        s.dataSize = sizeof block;
        s.dataBuffer = block;
        callback(&s);
        EXPECT_TRUE(Board().memory.LiveMappings().empty()) << std::hex << item.Id();
      }
    }
    uint64_t made = Board().memory.MappingsMade() - before;
    Unload();
    return made;
  }
};

TEST_F(MappingFaultSweep, EachFailedMappingLeavesNothingMapped) {
  const uint64_t total = Exercise();
  ASSERT_GT(total, 0u);
  for (uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    sim::InstallDefaultBoard(Board());
    Board().memory.FailMappingNumber(n);
    Exercise();
    EXPECT_EQ(Board().log.Count(sim::Op::BadUnmap), 0u);
  }
}

}  // namespace
