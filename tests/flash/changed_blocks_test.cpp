// The changed-blocks-only flag: the same final flash as a whole-area update, written in exactly the
// blocks that differ, counted the same way by the check.
#include <cstring>
#include <set>

#include "tests/flash/flash_fixture.h"

namespace flashtest {
namespace {

using sim::FlashService;
using sim::flash_layout::kBsaBlock;
using sim::flash_layout::kRecordStore;

constexpr uint32_t kChangedBlocksOnly = UPDATE_FLAG_CHANGED_BLOCKS_ONLY;
constexpr uint32_t kBlock = 0x1000;

struct Edit {
  uint32_t offset;
  uint32_t length;
  uint8_t value;  // the bytes become value ^ their installed value, so every one differs
};

class ChangedBlocks : public FlashTest {
 protected:
  std::vector<uint8_t> Edited(const std::vector<Edit> &edits) {
    std::vector<uint8_t> image = Installed();
    for (const Edit &e : edits)
      for (uint32_t i = 0; i < e.length; ++i) image[e.offset + i] ^= e.value;
    return image;
  }
  // The blocks where two flash contents differ, by their first byte.
  static std::set<uint32_t> DifferingBlocks(const std::vector<uint8_t> &a,
                                            const std::vector<uint8_t> &b) {
    std::set<uint32_t> blocks;
    for (uint32_t at = 0; at < kFlashSize; at += kBlock)
      if (std::memcmp(a.data() + at, b.data() + at, kBlock) != 0) blocks.insert(at);
    return blocks;
  }
  static std::set<uint32_t> Offsets(const std::vector<FlashService::Request> &requests) {
    std::set<uint32_t> offsets;
    for (const FlashService::Request &r : requests) offsets.insert(r.offset);
    return offsets;
  }
};

TEST_F(ChangedBlocks, SameFlashAsWholeAreasWrittenInTheBlocksThatDiffer) {
  struct Case {
    const char *what;
    std::vector<Edit> edits;
    uint32_t flags;
    uint32_t blocks;  // written with the bit, the record store's merge included
  };
  // The default store's merge moves its "SICF" record behind the others: one block.
  const uint32_t store = 1;
  const Case cases[] = {
      {"unchanged image", {}, 0, store},
      {"one byte", {{0xDA0000, 1, 0x01}}, 0, 1 + store},
      {"one block", {{0xDA1000, kBlock, 0x5A}}, 0, 1 + store},
      {"a block boundary", {{0xDA1FFF, 2, 0x01}}, 0, 2 + store},
      {"a whole area", {{0xCC0000, 0x10000, 0xFF}}, 0, 16 + store},
      {"the top block", {{0xFFF000, kBlock, 0x10}}, 0, 1 + store},
      // Carried over from the installed firmware: the image's own data never reaches the flash.
      {"the BSA block's data", {{kBsaBlock + 8, sim::flash_layout::kBsaDataLength, 0x42}}, 0,
       store},
      {"the BSA block's data, replaced", {{kBsaBlock + 8, 4, 0x42}}, kReplaceBsa, 1 + store},
      // The image's "SICF" record (the store's second) replaces the installed one.
      {"the record store's SICF record", {{kRecordStore + 8 + 16 + 8, 4, 0x33}}, 0, store},
      {"another record, carried over", {{kRecordStore + 8 + 8, 4, 0x33}}, 0, store},
      {"the record block", {{0x560100, 4, 0x44}}, kReplaceRecordBlock, 1},
      {"NVRAM, lower half", {{0x510000, 8, 0x21}}, 0, 1 + store},
      {"NVRAM, upper half", {{0x540000, 8, 0x21}, {0x55F000, kBlock, 0x21}}, 0, 2 + store},
      {"NVRAM, partial with clear NVRAM", {{0x508000, 0x40, 0x21}}, kPartial | kClearNvram,
       1 + store},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FreshBoard();
    const std::vector<uint8_t> before = Installed();
    std::vector<uint8_t> whole = MakeCapsule(Edited(c.edits));
    ASSERT_EQ(CheckAndUpdate(whole, c.flags), 0u) << Message();
    const std::vector<uint8_t> wholeAreas = Installed();

    FreshBoard();
    std::vector<uint8_t> capsule = MakeCapsule(Edited(c.edits));
    ASSERT_EQ(Check(capsule, c.flags | kChangedBlocksOnly, 1), 0u) << Message();
    const uint32_t counted = BlockCount();
    std::vector<uint32_t> counts;
    Board().onStepCallback = [&](const sim::StepCallbackRecord &) { counts.push_back(BlockCount()); };
    ASSERT_EQ(Update(capsule, c.flags | kChangedBlocksOnly, 1), 0u) << Message();
    Board().onStepCallback = nullptr;

    EXPECT_TRUE(Installed() == wholeAreas);
    const std::set<uint32_t> differing = DifferingBlocks(before, wholeAreas);
    auto writes = Commands().Of(FlashService::kWrite);
    EXPECT_EQ(writes.size(), c.blocks);
    EXPECT_EQ(Offsets(writes), differing);
    // Every erase is the erase of a block then written: no erase-only pass.
    EXPECT_EQ(Offsets(Commands().Of(FlashService::kErase)), differing);
    EXPECT_EQ(Commands().Count(FlashService::kErase), writes.size());
    EXPECT_EQ(counted, writes.size());
    for (size_t i = 1; i < counts.size(); ++i) ASSERT_LE(counts[i], counts[i - 1]) << i;
    EXPECT_EQ(BlockCount(), 0u);
  }
}

// A range with no changed block shows no POST code; a changed one shows its own ahead of its
// first block.
TEST_F(ChangedBlocks, OnlyTheWrittenRangesShowTheirPostCodes) {
  std::vector<uint8_t> capsule = MakeCapsule(Edited({{0xDA0000, 1, 0x01}, {0x540000, 1, 0x01}}));
  ASSERT_EQ(Check(capsule, kChangedBlocksOnly), 0u);
  Post().codes.clear();
  ASSERT_EQ(Update(capsule, kChangedBlocksOnly), 0u);
  EXPECT_EQ(Post().codes, (std::vector<uint8_t>{0xF0, 0xF2, 0xF6, 0xFE, 0xFF}));
}

// The dry run with the bit counts what differs now, so an update checked with the bit and
// one checked without it differ only in the counts.
TEST_F(ChangedBlocks, TheCheckCountsTheChangedBlocks) {
  std::vector<uint8_t> capsule = MakeCapsule(Edited({{0xDA0000, 1, 0x01}, {0xF10000, 2, 0x01}}));
  ASSERT_EQ(Check(capsule, 0), 0u);
  EXPECT_EQ(BlockCount(), 2772u);
  ASSERT_EQ(Check(capsule, kChangedBlocksOnly), 0u);
  EXPECT_EQ(BlockCount(), 3u);
  EXPECT_TRUE(Commands().requests.empty());
}

}  // namespace
}  // namespace flashtest
