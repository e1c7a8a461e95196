// The writing phase: the dry-run count, the areas an update writes, the "BSA_" and record-store carry-over.
#include <algorithm>
#include <cstring>

#include "sim/firmware/guid.h"
#include "sim/firmware/variable_store.h"
#include "tests/flash/flash_fixture.h"

namespace flashtest {
namespace {

using sim::FlashService;
using sim::StoreRecord;
using sim::flash_layout::kBsaBlock;
using sim::flash_layout::kRecordStore;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

const Ranges kNvramAndStore = {{0x530000, 0x30000}, {0x500000, 0x30000}, {0x564000, 0x4000}};

class WritingPhase : public FlashTest {
 protected:
  std::vector<uint8_t> Image() { return Installed(); }
  static void Edit(std::vector<uint8_t> &image, uint32_t offset, const std::string &bytes) {
    std::memcpy(image.data() + offset, bytes.data(), bytes.size());
  }
  static std::vector<uint8_t> Bytes(const std::string &s) { return {s.begin(), s.end()}; }
  std::vector<uint8_t> StoreOf(const uint8_t *flash) {
    return std::vector<uint8_t>(flash + kRecordStore, flash + kRecordStore + 0x4000);
  }
  static std::vector<uint8_t> StoreWith(const std::vector<StoreRecord> &records) {
    std::vector<uint8_t> image(kFlashSize, 0xFF);
    sim::WriteRecordStore(image, kRecordStore, records);
    return std::vector<uint8_t>(image.begin() + kRecordStore, image.begin() + kRecordStore + 0x4000);
  }
  // The default store after a merge with itself: "SICF" moves behind the other records.
  static std::vector<StoreRecord> MergedDefaultRecords() {
    std::vector<StoreRecord> records, sicf;
    for (const StoreRecord &r : sim::DefaultRecords()) (r.tag == "SICF" ? sicf : records).push_back(r);
    records.insert(records.end(), sicf.begin(), sicf.end());
    return records;
  }
  void InstallStore(const std::vector<StoreRecord> &records) {
    std::vector<uint8_t> image = Installed();
    sim::WriteRecordStore(image, kRecordStore, records);
    Flash().Install(image);
  }
};

TEST_F(WritingPhase, DryRunCounts) {
  struct Case {
    const char *what;
    uint32_t flags;
    bool sicf;
    uint32_t blocks;
  };
  const Case cases[] = {
      {"full update", 0, true, 2768 + 4},
      {"without SICF record", 0, false, 2768},
      {"record block instead of store", kReplaceRecordBlock, true, 2768 + 16},
      {"partial", kPartial, true, 4},
      {"partial, clear NVRAM", kPartial | kClearNvram, true, 96 + 4},
      {"partial, replace BSA", kPartial | kReplaceBsa, true, 64 + 4},
      {"partial, record block", kPartial | kReplaceRecordBlock, false, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = Image();
    if (!c.sicf) Edit(image, kRecordStore + 8 + 16, "SICX");  // the second record's tag
    std::vector<uint8_t> capsule = MakeCapsule(image);
    BlockCount() = 12345;
    EXPECT_EQ(Check(capsule, c.flags), 0u) << Message();
    EXPECT_EQ(BlockCount(), c.blocks);
    EXPECT_TRUE(Commands().requests.empty());
  }
}

TEST_F(WritingPhase, AnUnchangedImageWritesOnlyTheNvramAreaAndTheRecordStore) {
  std::vector<uint8_t> before = Installed();
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(CheckAndUpdate(capsule), 0u);
  EXPECT_EQ(Commands().WrittenRanges(), kNvramAndStore);
  // The erase-only pass over both halves comes first, then the writes.
  auto erases = Commands().Of(FlashService::kErase);
  ASSERT_EQ(erases.size(), 96u + 96u + 4u);
  EXPECT_EQ(erases.front().offset, 0x500000u);
  EXPECT_EQ(erases[47].offset, 0x52F000u);
  EXPECT_EQ(erases[48].offset, 0x530000u);
  EXPECT_EQ(erases[95].offset, 0x55F000u);
  EXPECT_EQ(erases[96].offset, 0x530000u);  // the first block written
  EXPECT_EQ(Commands().Of(FlashService::kWrite).back().attribute, 0x80000000u);
  EXPECT_EQ(Commands().Of(FlashService::kWrite).front().attribute, 0u);
  // Only the store's order changed: the image's "SICF" record now comes last.
  std::vector<uint8_t> after = Installed();
  EXPECT_EQ(StoreOf(after.data()), StoreWith(MergedDefaultRecords()));
  sim::WriteRecordStore(before, kRecordStore, MergedDefaultRecords());
  EXPECT_TRUE(after == before);
  EXPECT_EQ(BlockCount(), 0u);
  EXPECT_EQ(Message(), "BIOS update successfully completed. ");
}

TEST_F(WritingPhase, ChangedAreasAreWrittenAndTheCountFallsToZero) {
  std::vector<uint8_t> image = Image();
  Edit(image, 0xDA0010, "changed");    // area 2
  Edit(image, 0xFF0000, "top");        // area 1
  std::vector<uint8_t> capsule = MakeCapsule(image);
  ASSERT_EQ(Check(capsule, 0, 1), 0u);
  ASSERT_EQ(BlockCount(), 2772u);
  std::vector<uint32_t> counts;
  Board().onStepCallback = [&](const sim::StepCallbackRecord &) { counts.push_back(BlockCount()); };
  ASSERT_EQ(Update(capsule, 0, 1), 0u);
  EXPECT_EQ(Commands().WrittenRanges(),
            (Ranges{{0xF00000, 0x100000}, {0xD90000, 0x170000}, {0x530000, 0x30000},
                    {0x500000, 0x30000}, {0x564000, 0x4000}}));
  sim::WriteRecordStore(image, kRecordStore, MergedDefaultRecords());
  EXPECT_TRUE(Installed() == image);
  ASSERT_FALSE(counts.empty());
  for (size_t i = 1; i < counts.size(); ++i) ASSERT_LE(counts[i], counts[i - 1]) << i;
  EXPECT_EQ(counts.front(), 2772u);
  EXPECT_EQ(counts.back(), 0u);  // the skipped areas and the written blocks add up
  EXPECT_EQ(BlockCount(), 0u);
}

// An update that skips areas the check counted takes their counts off, except the
// NVRAM area's: after a full check, a partial update still has those 96 blocks left
// when its last block is written.
TEST_F(WritingPhase, TheNvramCountIsNeverTakenOff) {
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(Check(capsule), 0u);
  ASSERT_EQ(BlockCount(), 2772u);
  std::vector<uint32_t> counts;
  Board().onStepCallback = [&](const sim::StepCallbackRecord &step) {
    if (TELM_DecodeStepRecord(step.record.data()).command != FlashService::kEnd) counts.push_back(BlockCount());
  };
  ASSERT_EQ(Update(capsule, kPartial, 1), 0u);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 2772u);
  EXPECT_EQ(counts.back(), 96u);
  EXPECT_EQ(BlockCount(), 0u);
}

// A check's per-area notices carry the record as the last step left it: before any update
// of the load no step has run (TELM_STEP_NONE); after one, the update's last command.
TEST_F(WritingPhase, ACheckNotifiesEachAreaWithTheLastStepsCommand) {
  std::vector<uint8_t> capsule = Capsule();
  std::vector<uint8_t> commands;
  Board().onStepCallback = [&](const sim::StepCallbackRecord &step) {
    commands.push_back(TELM_DecodeStepRecord(step.record.data()).command);
  };
  ASSERT_EQ(Check(capsule, 0, 1), 0u);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(std::count(commands.begin(), commands.end(), TELM_STEP_NONE), commands.size());
  ASSERT_EQ(Update(capsule, 0, 1), 0u);
  EXPECT_EQ(commands.back(), TELM_STEP_END);
  const size_t before = commands.size();
  ASSERT_EQ(Check(capsule, 0, 1), 0u);
  ASSERT_GT(commands.size(), before);
  EXPECT_EQ(std::count(commands.begin() + before, commands.end(), TELM_STEP_END),
            commands.size() - before);
}

TEST_F(WritingPhase, PartialUpdates) {
  struct Case {
    const char *what;
    uint32_t flags;
    Ranges written;
  };
  const Case cases[] = {
      {"partial alone", kPartial, {{0x564000, 0x4000}}},
      {"replace BSA", kPartial | kReplaceBsa, {{0x690000, 0x40000}, {0x564000, 0x4000}}},
      {"clear NVRAM", kPartial | kClearNvram,
       {{0x530000, 0x30000}, {0x500000, 0x30000}, {0x564000, 0x4000}}},
      {"record block", kPartial | kReplaceRecordBlock, {{0x560000, 0x10000}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FreshBoard();
    std::vector<uint8_t> image = Image();
    Edit(image, 0x6A0000, "bsa area");   // area 7
    Edit(image, 0x5A0000, "area 4");
    std::vector<uint8_t> capsule = MakeCapsule(image);
    ASSERT_EQ(CheckAndUpdate(capsule, c.flags), 0u) << Message();
    EXPECT_EQ(Commands().WrittenRanges(), c.written);
    // No erase-only pass in a partial update: every erase precedes a write of its block.
    EXPECT_EQ(Commands().Count(FlashService::kErase), Commands().Count(FlashService::kWrite));
    EXPECT_EQ(Commands().Count(FlashService::kClearNvram), (c.flags & kClearNvram) ? 1u : 0u);
  }
}

TEST_F(WritingPhase, TheInstalledBsaBlockIsCarriedIntoTheImage) {
  const uint32_t data = kBsaBlock + 8, length = sim::flash_layout::kBsaDataLength;
  std::vector<uint8_t> installedData(Flash().Data() + data, Flash().Data() + data + length);
  struct Case {
    const char *what;
    uint32_t flags;
    uint32_t imageLength;
    bool carried;
  };
  const Case cases[] = {
      {"same length", 0, length, true},
      {"other length", 0, length + 4, false},
      {"replace BSA", kReplaceBsa, length, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FreshBoard();
    std::vector<uint8_t> image = Image();
    Put32(image, kBsaBlock + 4, c.imageLength);
    std::memset(image.data() + data, 0x42, length);
    Edit(image, 0x6B0000, "other change in the area");
    std::vector<uint8_t> capsule = MakeCapsule(image);
    ASSERT_EQ(CheckAndUpdate(capsule, c.flags), 0u);
    std::vector<uint8_t> flashData(Flash().Data() + data, Flash().Data() + data + length);
    EXPECT_EQ(flashData, c.carried ? installedData : std::vector<uint8_t>(length, 0x42));
    EXPECT_EQ(Flash().Data()[0x6B0000], 'o');
  }
}

TEST_F(WritingPhase, BsaDataOnlyDifferingIsNoChange) {
  std::vector<uint8_t> image = Image();
  std::memset(image.data() + kBsaBlock + 8, 0x42, sim::flash_layout::kBsaDataLength);
  std::vector<uint8_t> capsule = MakeCapsule(image);
  ASSERT_EQ(CheckAndUpdate(capsule), 0u);
  EXPECT_EQ(Commands().WrittenRanges(), kNvramAndStore);
}

// A length near 0xFFFFFFFF runs past the area; it must not wrap into it.
TEST_F(WritingPhase, AHugeBsaLengthIsNotCopied) {
  EditInstalled(kBsaBlock + 4, "\xFC\xFF\xFF\xFF");
  std::vector<uint8_t> image = Image();
  Put32(image, kBsaBlock + 4, 0xFFFFFFFC);
  std::memset(image.data() + kBsaBlock + 8, 0x42, 0x40);
  std::vector<uint8_t> capsule = MakeCapsule(image);
  ASSERT_EQ(CheckAndUpdate(capsule), 0u);
  EXPECT_EQ(Flash().Data()[kBsaBlock + 8], 0x42);
}

TEST_F(WritingPhase, TheRecordStoreKeepsTheInstalledRecordsAndTakesTheImagesSicf) {
  InstallStore({{"MACA", Bytes("mac-addr")}, {"SICF", Bytes("old sicf")}, {"SNUM", Bytes("serial-1")},
                {"SICF", Bytes("second old")}, {"UUID", Bytes("0123456789abcdef")}});
  std::vector<uint8_t> image = Image();
  sim::WriteRecordStore(image, kRecordStore, {{"TEST", Bytes("image only")}, {"SICF", Bytes("new sicf!")}});
  std::vector<uint8_t> capsule = MakeCapsule(image);
  ASSERT_EQ(CheckAndUpdate(capsule), 0u);
  EXPECT_EQ(StoreOf(Flash().Data()),
            StoreWith({{"MACA", Bytes("mac-addr")}, {"SNUM", Bytes("serial-1")},
                       {"UUID", Bytes("0123456789abcdef")}, {"SICF", Bytes("new sicf!")}}));
  // The merge happened in the caller's capsule too.
  EXPECT_EQ(std::vector<uint8_t>(capsule.begin() + kImageOffset + kRecordStore,
                                 capsule.begin() + kImageOffset + kRecordStore + 0x4000),
            StoreOf(Flash().Data()));
}

TEST_F(WritingPhase, AnImageWithoutSicfLeavesTheStoreUnwritten) {
  std::vector<uint8_t> image = Image();
  sim::WriteRecordStore(image, kRecordStore, {{"MACA", Bytes("other")}});
  Edit(image, 0xCC0000, "area 5");
  std::vector<uint8_t> before = StoreOf(Flash().Data());
  std::vector<uint8_t> capsule = MakeCapsule(image);
  ASSERT_EQ(CheckAndUpdate(capsule), 0u);
  EXPECT_EQ(Commands().WrittenRanges(),
            (Ranges{{0xCC0000, 0x10000}, {0x530000, 0x30000}, {0x500000, 0x30000}}));
  EXPECT_EQ(StoreOf(Flash().Data()), before);
  EXPECT_EQ(std::count(Post().codes.begin(), Post().codes.end(), 0xFE), 0);
}

// The merge's scratch buffer cannot be allocated, or not mapped: the store is not
// written, the update still succeeds, and the half-made scratch buffer is released.
TEST_F(WritingPhase, AScratchBufferThatCannotBeHadLeavesTheStoreUnwritten) {
  for (bool failMapping : {false, true}) {
    SCOPED_TRACE(failMapping ? "mapping fails" : "allocation fails");
    FreshBoard();
    std::vector<uint8_t> capsule = Capsule();
    ASSERT_EQ(Check(capsule), 0u);
    ASSERT_EQ(BlockCount(), 2772u);
    std::vector<uint8_t> store = StoreOf(Flash().Data());
    // With the firmware's buffers nothing else is allocated, so the scratch
    // buffer is the first allocation and lies at the start of the pool.
    if (failMapping)
      Board().memory.FailMappingAt(sim::PhysAllocator::kPoolBase);
    else
      Board().allocator.FailAllocationNumber(1);
    EXPECT_EQ(Update(capsule), 0u);
    EXPECT_EQ(Message(), "BIOS update successfully completed. ");
    EXPECT_EQ(Commands().WrittenRanges(), (Ranges{{0x530000, 0x30000}, {0x500000, 0x30000}}));
    EXPECT_EQ(StoreOf(Flash().Data()), store);
    EXPECT_EQ(Board().log.Count(failMapping ? sim::Op::MapFailed : sim::Op::AllocFailed), 1u);
    EXPECT_EQ(LiveMappings(), KeptFirmwareMappings());
    EXPECT_TRUE(Board().allocator.Live().empty());
    EXPECT_EQ(BlockCount(), 0u);
  }
}

// Lengths near 0xFFFFFFFF run past the store; they must not wrap into it.
TEST_F(WritingPhase, RecordLengthsThatRunPastTheStore) {
  // Installed: a record claiming almost 4 GiB ends the walk there.
  std::vector<uint8_t> installed = Installed();
  sim::WriteRecordStore(installed, kRecordStore, {{"MACA", Bytes("mac")}, {"HUGE", Bytes("xxxx")},
                                                  {"SNUM", Bytes("serial")}});
  Put32(installed, kRecordStore + 8 + 12 + 4, 0xFFFFFFF9);
  Flash().Install(installed);
  std::vector<uint8_t> image = Image();
  sim::WriteRecordStore(image, kRecordStore, {{"SICF", Bytes("new")}});
  std::vector<uint8_t> capsule = MakeCapsule(image);
  ASSERT_EQ(CheckAndUpdate(capsule), 0u);
  EXPECT_EQ(StoreOf(Flash().Data()), StoreWith({{"MACA", Bytes("mac")}, {"SICF", Bytes("new")}}));

  // Image: a "SICF" record that claims almost 4 GiB is no "SICF" record.
  FreshBoard();
  image = Image();
  Put32(image, kRecordStore + 8 + 16 + 4, 0xFFFFFFFD);
  capsule = MakeCapsule(image);
  ASSERT_EQ(Check(capsule), 0u);
  EXPECT_EQ(BlockCount(), 2768u);
}

// The firmware failing to erase or write a block: the phase runs to its end,
// but the call does not report success.
TEST_F(WritingPhase, AFlashFailureIsNotReportedAsSuccess) {
  struct Case {
    const char *what;
    bool erase;
    uint32_t offset;
    uint8_t postCode;
    int failures;
  };
  const Case cases[] = {
      {"write of area 2", false, 0xD91000, 0xDD, 1},
      // Erased in the erase-only pass and again ahead of its write.
      {"erase of an NVRAM block", true, 0x510000, 0xCC, 2},
      {"write of the record store", false, 0x567000, 0xDD, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FreshBoard();
    std::vector<uint8_t> image = Image();
    Edit(image, 0xDA0000, "changed");
    std::vector<uint8_t> capsule = MakeCapsule(image);
    (c.erase ? Commands().config.failEraseAt : Commands().config.failWriteAt).insert(c.offset);
    ASSERT_EQ(Check(capsule, kSetFtm), 0u);  // a check sends no command, so it cannot fail
    EXPECT_EQ(Update(capsule, kSetFtm), 0x80000023u);
    EXPECT_EQ(Message(), "Flash write failed.");
    EXPECT_EQ(std::count(Post().codes.begin(), Post().codes.end(), c.postCode), c.failures);
    EXPECT_EQ(Post().codes.back(), 0xFF);
    EXPECT_EQ(Commands().requests.back().command, FlashService::kEnd);
    EXPECT_EQ(Cmos().writes.back(), (std::pair<uint8_t, uint8_t>{0x6E, 0x00}));
    EXPECT_EQ(BlockCount(), 0u);
    EXPECT_TRUE(Variables().requests.empty());
    EXPECT_EQ(Board().Get<sim::VariableStore>().Find(sim::guids::kFtm, u"FTMActiveFlag"), nullptr);
    // Every other block was still written.
    EXPECT_EQ(Flash().Data()[0xDA0000], 'c');
    // The next update that goes through is a success again.
    Commands().config = {};
    EXPECT_EQ(Update(capsule), 0u);
    EXPECT_EQ(Message(), "BIOS update successfully completed. ");
  }
}

TEST_F(WritingPhase, FtmActiveFlagOnlyAfterASuccessfulUpdate) {
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(CheckAndUpdate(capsule, kSetFtm), 0u);
  EXPECT_NE(Board().Get<sim::VariableStore>().Find(sim::guids::kFtm, u"FTMActiveFlag"), nullptr);
}

}  // namespace
}  // namespace flashtest
