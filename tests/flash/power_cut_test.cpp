// Power lost in the middle of the write phase, then the same update run again after the machine
// comes back: the flash must end as the uncut update leaves it, wherever the cut fell.
#include <array>
#include <cstdio>
#include <set>

#include "tests/flash/flash_fixture.h"

namespace flashtest {
namespace {

using sim::FlashService;

// Every compared area changed in its last byte and the NVRAM area in both halves: a whole-area
// update then writes every area of the plan.
std::vector<uint8_t> EveryAreaChanged(std::vector<uint8_t> image) {
  for (uint32_t last : {0xFFFFFFu, 0xEFFFFFu, 0xD8FFFFu, 0x68FFFFu, 0xCCFFFFu, 0x55FFFFu,
                        0x52FFFFu, 0x6CFFFFu, 0xCBFFFFu})
    image[last] ^= 0x5A;
  return image;
}

class PowerCut : public FlashTest {
 protected:
  // The flash after an uncut check and update, and the blocks it wrote in order.
  void Target(const std::vector<uint8_t> &image, uint32_t flags) {
    FreshBoard();
    std::vector<uint8_t> capsule = MakeCapsule(image);
    ASSERT_EQ(CheckAndUpdate(capsule, flags), 0u) << Message();
    target_ = Installed();
    writes_ = Commands().Of(FlashService::kWrite);
  }

  // Cuts the power once block `n` of the write phase is written, brings the machine back (a
  // fresh load of the library; the flash and CMOS keep what they hold), runs the same update
  // again. True when the flash then is the target, byte for byte.
  bool CutAndRerun(const std::vector<uint8_t> &image, uint32_t flags, uint32_t n) {
    return CutAndRerun(image, flags, n, flags);
  }
  bool CutAndRerun(const std::vector<uint8_t> &image, uint32_t flags, uint32_t n,
                   uint32_t rerunFlags) {
    FreshBoard();
    Commands().config.powerLossAfterBlock = n;
    // Only the flash stops here; the rest of the machine is kept as the cut left it.
    std::array<uint8_t, 128> cmosAtCut{};
    Commands().onPowerLoss = [&] { cmosAtCut = Cmos().bytes; };
    std::vector<uint8_t> capsule = MakeCapsule(image);
    CheckAndUpdate(capsule, flags);
    EXPECT_TRUE(Commands().PowerLost()) << n;
    EXPECT_EQ(Commands().Of(FlashService::kWrite).size(), n);
    // The interrupted phase leaves the update marker set for the firmware.
    EXPECT_EQ(cmosAtCut[0x6E], 0x5A) << n;
    Cmos().bytes = cmosAtCut;
    Commands().onPowerLoss = nullptr;
    Commands().RestorePower();
    Reload();
    capsule = MakeCapsule(image);
    if (Check(capsule, rerunFlags) != 0 || Update(capsule, rerunFlags) != 0) return false;
    return Installed() == target_;
  }

  // First and last block of every range written in turn, and every `step`-th block between.
  std::set<uint32_t> CutPoints(uint32_t step) const {
    std::set<uint32_t> points;
    for (size_t i = 0; i < writes_.size(); ++i) {
      const bool starts = i == 0 || writes_[i - 1].offset + writes_[i - 1].length != writes_[i].offset;
      const bool ends =
          i + 1 == writes_.size() || writes_[i].offset + writes_[i].length != writes_[i + 1].offset;
      if (starts || ends || (i + 1) % step == 0) points.insert(static_cast<uint32_t>(i + 1));
    }
    return points;
  }

  // The index (from 1) of the block written at `offset`.
  uint32_t BlockAt(uint32_t offset) const {
    for (size_t i = 0; i < writes_.size(); ++i)
      if (writes_[i].offset == offset) return static_cast<uint32_t>(i + 1);
    ADD_FAILURE() << "no block written at 0x" << std::hex << offset;
    return 1;
  }

  std::vector<uint8_t> target_;
  std::vector<FlashService::Request> writes_;
};

TEST_F(PowerCut, EveryCutOfAWholeAreaUpdateIsRecoveredByRunningItAgain) {
  const std::vector<uint8_t> image = EveryAreaChanged(Installed());
  Target(image, 0);
  ASSERT_EQ(writes_.size(), 2772u);
  const std::set<uint32_t> points = CutPoints(110);
  ASSERT_GE(points.size(), 40u);
  size_t recovered = 0;
  for (uint32_t n : points) {
    SCOPED_TRACE(n);
    if (CutAndRerun(image, 0, n)) ++recovered;
    else ADD_FAILURE() << "not recovered after a cut at block " << n << " (0x" << std::hex
                       << writes_[n - 1].offset << ")";
  }
  std::printf("whole areas: %zu cuts tried, %zu recovered\n", points.size(), recovered);
}

TEST_F(PowerCut, EveryCutOfAChangedBlocksUpdateIsRecoveredByRunningItAgain) {
  const std::vector<uint8_t> image = EveryAreaChanged(Installed());
  Target(image, UPDATE_FLAG_CHANGED_BLOCKS_ONLY);
  ASSERT_EQ(writes_.size(), 10u);  // the nine changed blocks and the merged record store
  size_t recovered = 0;
  for (uint32_t n = 1; n <= writes_.size(); ++n) {
    SCOPED_TRACE(n);
    if (CutAndRerun(image, UPDATE_FLAG_CHANGED_BLOCKS_ONLY, n)) ++recovered;
    else ADD_FAILURE() << "not recovered after a cut at block " << n;
  }
  std::printf("changed blocks only: %zu cuts tried, %zu recovered\n", writes_.size(), recovered);
}

// The identity block moved from 0xF40000 to 0xF80000, and every area changed: area 1 is written
// upwards, so from the old block's write until the new one's the installed flash has none.
std::vector<uint8_t> IdentityMoved(std::vector<uint8_t> image) {
  using sim::flash_layout::kBootBlock;
  constexpr uint32_t kMoved = 0xF80000, kBlockSize = 0x70;
  std::copy_n(image.begin() + kBootBlock, kBlockSize, image.begin() + kMoved);
  std::fill_n(image.begin() + kBootBlock, kBlockSize, 0xFF);
  return EveryAreaChanged(image);
}

// A cut or a failed write while the identity block is missing leaves a flash the library refuses
// (no "$BOOTEFI$"); the rerun with UPDATE_FLAG_REPAIR_IDENTITY, which has the image's block
// tested instead, finishes it.
TEST_F(PowerCut, AnUpdateThatLeftNoIdentityBlockIsFinishedWithTheRepairFlag) {
  const uint32_t kRepair = UPDATE_FLAG_REPAIR_IDENTITY;
  const std::vector<uint8_t> installed = Installed();
  const std::vector<uint8_t> image = IdentityMoved(installed);
  for (uint32_t mode : {0u, UPDATE_FLAG_CHANGED_BLOCKS_ONLY}) {
    SCOPED_TRACE(mode);
    Target(image, mode);
    const uint32_t oldBlock = BlockAt(0xF40000), newBlock = BlockAt(0xF80000);
    for (uint32_t n : {oldBlock, newBlock - 1}) {
      SCOPED_TRACE(n);
      EXPECT_FALSE(CutAndRerun(image, mode, n));
      EXPECT_TRUE(CutAndRerun(image, mode, n, mode | kRepair));
    }
  }
  // The firmware fails the write of the identity block's own 4 KiB (which the update changes
  // beside the block): erased, never written.
  std::vector<uint8_t> edited = EveryAreaChanged(installed);
  edited[0xF40100] ^= 0x01;
  for (uint32_t mode : {0u, UPDATE_FLAG_CHANGED_BLOCKS_ONLY}) {
    SCOPED_TRACE(mode);
    Target(edited, mode);
    FreshBoard();
    Commands().config.failWriteAt = {0xF40000};
    std::vector<uint8_t> capsule = MakeCapsule(edited);
    EXPECT_EQ(CheckAndUpdate(capsule, mode), 0x80000023u);
    Commands().config.failWriteAt.clear();
    Reload();
    capsule = MakeCapsule(edited);
    EXPECT_EQ(Check(capsule, mode), 0x80000010u);
    ASSERT_EQ(Check(capsule, mode | kRepair), 0u) << Message();
    ASSERT_EQ(Update(capsule, mode | kRepair), 0u) << Message();
    EXPECT_EQ(Installed(), target_);
  }
}

}  // namespace
}  // namespace flashtest
