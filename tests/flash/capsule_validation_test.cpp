// Capsule header and size, the secure load and verification, and the tests of the installed
// firmware.
#include <algorithm>
#include <cstring>

#include "tests/flash/flash_fixture.h"

namespace flashtest {
namespace {

using sim::flash_layout::kBootBlock;

// The tests share the flash fixture and read what the simulated firmware noted down: uploads,
// verifications and flash commands. Those notes show how far a call got before it was refused.
class CapsuleValidation : public FlashTest {};

TEST_F(CapsuleValidation, HeaderAndSizeRefusals) {
  const std::string format =
      "The file format is not correct. Ensure that the filename extension is .CAP.";
  const std::string load = "Failed to securely load BIOS.";
  struct Case {
    const char *what;
    size_t offset;
    uint32_t value;
    int width;
    uint32_t result;
    std::string message;
  };
  // Each case overwrites one header field in place, with the low byte first: the GUID at 0x00,
  // header size at 0x10, image size at 0x18 and the 2-byte image offset at 0x1C. An offset of
  // 0x1001 puts the end of the 16 MiB image at 0x1001001, one byte past the 0x1001000-byte
  // capsule.
  const Case cases[] = {
      {"other GUID, wrong size too", 0x00, 0x4A3CA68C, 4, 0x80001000, format},
      {"header size 0xFFF", 0x10, 0xFFF, 4, 0x80001000, format},
      {"image size one short", 0x18, kCapsuleSize - 1, 4, 0x80001001, load},
      {"image size 0", 0x18, 0, 4, 0x80001001, load},
      // The 16 MiB image would reach past the capsule.
      {"image offset 0x1001", 0x1C, 0x1001, 2, 0x80001000, format},
      {"image offset 0xFFFF", 0x1C, 0xFFFF, 2, 0x80001000, format},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> capsule = Capsule();
    // An image size of 0 alone gives 0x80001001, as a case above shows. Getting 0x80001000 here
    // proves that the GUID decides before the size.
    if (c.offset == 0) Put32(capsule, 0x18, 0);  // the GUID is looked at first
    std::memcpy(capsule.data() + c.offset, &c.value, c.width);
    // Counted before the calls, so the comparison shows that neither the check nor the update sent
    // a chunk of a refused capsule.
    size_t uploads = SecureLoad().uploads.size();
    EXPECT_EQ(Check(capsule), c.result);
    EXPECT_EQ(Message(), c.message);
    EXPECT_EQ(Update(capsule), c.result);
    EXPECT_EQ(Message(), c.message);
    EXPECT_EQ(SecureLoad().uploads.size(), uploads);
    EXPECT_TRUE(SecureLoad().verifications.empty());
  }
  EXPECT_EQ(check_(nullptr, 0, 0), 0x80001000u);
  EXPECT_EQ(Message(), format);
  // After all the refused calls, no mapping may be left beyond those the library keeps on purpose.
  EXPECT_TRUE(LiveMappings() == KeptFirmwareMappings());
}

TEST_F(CapsuleValidation, AnImageOffsetBelowTheHeaderEndIsTaken) {
  std::vector<uint8_t> capsule = Capsule();
  std::vector<uint8_t> image = Installed();
  // The two bytes make the offset 0x0800, low byte first. The image is copied there as well, and
  // 0x800 plus 16 MiB still lies inside the capsule.
  capsule[0x1C] = 0x00;
  capsule[0x1D] = 0x08;
  std::memcpy(capsule.data() + 0x800, image.data(), kFlashSize);
  EXPECT_EQ(Check(capsule), 0u) << Message();
}

TEST_F(CapsuleValidation, SecureFlashingIsAskedOncePerLoad) {
  std::vector<uint8_t> capsule = Capsule();
  EXPECT_EQ(Check(capsule), 0u);
  EXPECT_EQ(Update(capsule), 0u);
  EXPECT_EQ(Check(capsule), 0u);
  uint32_t length = kFlashSize;
  std::vector<uint8_t> buffer(kFlashSize);
  EXPECT_EQ(ReadBack(buffer.data(), &length), 0x80001004u);
  // Two checks, an update and a read-back share one query, even though the read-back fails. The
  // answer is kept until the library is loaded again, which brings the count to 2.
  EXPECT_EQ(SecureLoad().capabilityQueries, 1u);
  Reload();
  EXPECT_EQ(Check(capsule), 0u);
  EXPECT_EQ(SecureLoad().capabilityQueries, 2u);
}

TEST_F(CapsuleValidation, WithoutSecureFlashingEveryCheckAndUpdateIsRefused) {
  SecureLoad().config.capability[0] = 1;
  SecureLoad().config.capability[1] = 0;
  std::vector<uint8_t> capsule = Capsule();
  EXPECT_EQ(Check(capsule), 0x80001002u);
  EXPECT_EQ(Message(), "Image integrity check failed.");
  EXPECT_EQ(Update(capsule, kLocalWrite), 0x80001002u);
  EXPECT_EQ(Message(), "Image integrity check failed.");
  // The refusal comes before the first chunk and before the first flash command, also for an
  // update that would write locally.
  EXPECT_TRUE(SecureLoad().uploads.empty());
  EXPECT_TRUE(Commands().requests.empty());
}

TEST_F(CapsuleValidation, OnlyTheCheckUploadsTheCapsuleIn257Chunks) {
  std::vector<uint8_t> capsule = Capsule();
  // Makes the capsule differ from the installed image, so the comparison below shows that the
  // caller's bytes were sent.
  capsule[0x123456] = 0x5A;
  const std::vector<uint8_t> sent = capsule;  // the dry run merges the record store into it
  ASSERT_EQ(Check(capsule), 0u);
  // A reference, not a copy, so the last line of the test sees uploads added by the update, of
  // which there must be none.
  const auto &uploads = SecureLoad().uploads;
  ASSERT_EQ(uploads.size(), 257u);
  for (size_t i = 0; i < uploads.size(); ++i) {
    EXPECT_EQ(uploads[i].offset, i * 0x10000);
    // 256 chunks of 0x10000 bytes cover the 16 MiB, and the last one carries the remaining 0x1000,
    // together the capsule's 0x1001000 bytes.
    EXPECT_EQ(uploads[i].length, i == 256 ? 0x1000u : 0x10000u);
    EXPECT_EQ(uploads[i].window, sim::FirmwareBuffers::kImageWindow);
    EXPECT_EQ(uploads[i].statusIn, 1);
  }
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), SecureLoad().capsule.begin(),
                         SecureLoad().capsule.end()));
  ASSERT_EQ(Update(capsule), 0u);
  EXPECT_EQ(uploads.size(), 257u);
}

TEST_F(CapsuleValidation, ARefusedChunkEndsTheUpload) {
  SecureLoad().config.refuseChunk = 3;
  std::vector<uint8_t> capsule = Capsule();
  EXPECT_EQ(Check(capsule), 0x80001001u);
  EXPECT_EQ(Message(), "Failed to securely load BIOS.");
  // The refused third chunk is counted too. Nothing is sent after it, and the verification is not
  // asked for.
  EXPECT_EQ(SecureLoad().uploads.size(), 3u);
  EXPECT_TRUE(SecureLoad().verifications.empty());
}

TEST_F(CapsuleValidation, ARefusedVerificationEndsTheCall) {
  SecureLoad().config.refuseVerification = true;
  std::vector<uint8_t> capsule = Capsule();
  EXPECT_EQ(Check(capsule), 0x80001002u);
  EXPECT_EQ(Message(), "Security verification failed.");
  EXPECT_EQ(Post().codes.size(), 0u);
}

TEST_F(CapsuleValidation, ACheckForAToolThatDoesNotWriteStillRunsTheBoardTestsAndTheDryRun) {
  // With this caller id the upload takes place but the verification does not. The check must still
  // notice the changed customer text, and once that is restored it must go through the blocks in
  // the dry run.
  CallerId() = 0x0200;
  EditInstalled(kBootBlock + 0x4A, "ZORX");
  std::vector<uint8_t> capsule = Capsule();
  EXPECT_EQ(Check(capsule), 0x80000004u);
  EXPECT_EQ(SecureLoad().uploads.size(), 257u);
  EXPECT_TRUE(SecureLoad().verifications.empty());
  EditInstalled(kBootBlock + 0x4A, "ZORV");
  EXPECT_EQ(Check(capsule), 0u);
  EXPECT_EQ(BlockCount(), 2772u);
}

// The tests look at the installed firmware, never at the capsule.
TEST_F(CapsuleValidation, BoardTests) {
  struct Case {
    const char *what;
    uint32_t offset;
    std::string bytes;
    uint32_t flags;
    uint32_t result;
  };
  const uint32_t fv = sim::flash_layout::kVolumeSignatureOffset;
  // The offsets are relative to the identity block. The 17-character model at +0x0E ends at +0x1E,
  // so an X at +0x1F makes it run on; in the same way the 4-character customer at +0x4A runs on at
  // +0x4E. Skipping the board check drops the identity, version and volume tests, but the marker
  // is still required. The volume tests apply to partial updates only.
  const Case cases[] = {
      {"as installed", 0, "", 0, 0},
      {"project code", kBootBlock + 0x6A, "K3069", 0, 0x80000001},
      {"model", kBootBlock + 0x0E, "KESTA-Q710R-LX-M3", 0, 0x80000002},
      {"model runs on past the expected text", kBootBlock + 0x1F, "X", 0, 0x80000002},
      {"customer", kBootBlock + 0x4A, "ZORW", 0, 0x80000004},
      {"customer runs on", kBootBlock + 0x4E, "S", 0, 0x80000004},
      {"version 2", kBootBlock + 0x0B, "\x02", 0, 0x80000005},
      {"version 0", kBootBlock + 0x0B, std::string(1, '\0'), 0, 0},
      {"no marker", kBootBlock, "$BOOTEFX$", 0, 0x80000010},
      {"no marker, no board check", kBootBlock, "$BOOTEFX$", kNoBoardCheck, 0x80000010},
      {"identity ignored without board check", kBootBlock + 0x0E, "OTHER", kNoBoardCheck, 0},
      {"version ignored without board check", kBootBlock + 0x0B, "\x07", kNoBoardCheck, 0},
      {"partial: volume missing", 0xCD0000 + fv, "_FVX", kPartial, 0x80000009},
      {"partial: first volume missing", 0x500000 + fv, "XFVH", kPartial, 0x80000009},
      {"partial without layout check", 0xCD0000 + fv, "_FVX", kPartial | kNoLayoutCheck, 0},
      {"partial without board check", 0xCD0000 + fv, "_FVX", kPartial | kNoBoardCheck, 0},
      {"full update needs no volumes", 0x690000 + fv, "____", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Edits change the installed flash itself, so without a new board one case would spoil the
    // next.
    FreshBoard();
    std::vector<uint8_t> capsule = Capsule();
    if (!c.bytes.empty()) EditInstalled(c.offset, c.bytes);
    EXPECT_EQ(Check(capsule, c.flags), c.result) << Message();
    if (c.result == 0x80000005) {
      EXPECT_EQ(Message(), "Image outdated. ");
    }
  }
}

// An interrupted update can leave the installed flash without its identity block; with the
// repair flag the board tests read the image's block then, and only then.
TEST_F(CapsuleValidation, TheRepairFlagTestsTheImagesIdentityOnlyWhereTheInstalledOneIsGone) {
  const uint32_t kRepair = UPDATE_FLAG_REPAIR_IDENTITY, kMoved = 0xF80000;
  const std::string erased(0x70, '\xFF');
  struct Case {
    const char *what;
    bool installedGone;
    uint32_t imageAt;       // where the image's block lies, 0: nowhere
    uint32_t imageOffset;   // an edit of the image's block (from its start), with imageBytes
    std::string imageBytes;
    uint32_t flags;
    uint32_t result;
  };
  const Case cases[] = {
      {"installed gone, no flag", true, kBootBlock, 0, "", 0, 0x80000010},
      {"installed gone, no flag, no board check", true, kBootBlock, 0, "", kNoBoardCheck,
       0x80000010},
      {"installed gone, the image's sound", true, kBootBlock, 0, "", kRepair, 0},
      {"installed gone, the image's moved", true, kMoved, 0, "", kRepair, 0},
      {"installed gone, local write", true, kBootBlock, 0, "", kRepair | kLocalWrite, 0},
      {"installed gone, the image has none", true, 0, 0, "", kRepair, 0x80000010},
      {"installed gone, the image's for another model", true, kBootBlock, 0x0E,
       "KESTA-Q710R-LX-M3", kRepair, 0x80000002},
      {"installed gone, the image's for another project", true, kBootBlock, 0x6A, "K3069",
       kRepair, 0x80000001},
      {"installed gone, the image's version 2", true, kBootBlock, 0x0B, "\x02", kRepair,
       0x80000005},
      {"installed gone, another model without board check", true, kBootBlock, 0x0E, "OTHER",
       kRepair | kNoBoardCheck, 0},
      // The installed block is there: it is the one tested, whatever the image holds.
      {"installed there, the image's for another model", false, kBootBlock, 0x0E, "OTHER",
       kRepair, 0},
      {"installed there, the image has none", false, 0, 0, "", kRepair, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FreshBoard();
    CallerId() = kToolId;
    // The firmware's own verification is not in question here.
    SecureLoad().config.acceptAnything = true;
    std::vector<uint8_t> image = Installed();
    std::vector<uint8_t> block(image.begin() + kBootBlock, image.begin() + kBootBlock + 0x70);
    std::memcpy(image.data() + kBootBlock, erased.data(), erased.size());
    if (c.imageAt) {
      std::memcpy(image.data() + c.imageAt, block.data(), block.size());
      std::memcpy(image.data() + c.imageAt + c.imageOffset, c.imageBytes.data(),
                  c.imageBytes.size());
    }
    if (c.installedGone) EditInstalled(kBootBlock, erased);
    std::vector<uint8_t> capsule = MakeCapsule(image);
    uint32_t result = Check(capsule, c.flags);
    if (result == 0) result = Update(capsule, c.flags);
    EXPECT_EQ(result, c.result) << Message();
    EXPECT_EQ(Commands().Count(sim::FlashService::kWrite) > 0, c.result == 0);
  }
}

TEST_F(CapsuleValidation, ACapsuleForAnotherBoardPassesTheBoardTests) {
  // Only the library's own tests are in question: the firmware accepts anything.
  SecureLoad().config.acceptAnything = true;
  std::vector<uint8_t> image = Installed();
  // Twelve bytes include the terminating zero, which cuts off the rest of the longer model name.
  // The edit is made in a copy, so the installed firmware still matches.
  std::memcpy(image.data() + kBootBlock + 0x0E, "OTHER-BOARD\0", 12);
  std::memcpy(image.data() + kBootBlock + 0x6A, "X9999", 5);
  std::vector<uint8_t> capsule = MakeCapsule(image);
  EXPECT_EQ(Check(capsule), 0u);
}

// The board's firmware verifies only an image it would boot.
TEST_F(CapsuleValidation, TheFirmwareVerifiesOnlyAnImageForThisBoard) {
  struct Case {
    const char *what;
    uint32_t offset;
    std::string bytes;
    const char *refusal;
  };
  // Strings with zero bytes are built with an explicit length, because they would otherwise end at
  // the first zero. In a volume header the length is at +0x20, the signature at +0x28 and the
  // header length at +0x30. The bytes 00 00 20 00 mean 0x200000, so a volume at 0xF00000 would end
  // at 0x1100000, past the 16 MiB flash.
  const Case cases[] = {
      {"another model", kBootBlock + 0x0E, std::string("OTHER-BOARD\0", 12),
       "no identity block of this board in the top megabyte"},
      {"another project", kBootBlock + 0x6A, "X9999",
       "no identity block of this board in the top megabyte"},
      {"no boot block", kBootBlock, "$BOOTEFX$",
       "no identity block of this board in the top megabyte"},
      {"a volume without its signature", 0x6D0000 + 0x28, "_FVX",
       "no well-formed firmware volume at 0x6D0000"},
      {"a volume longer than the flash", 0xF00000 + 0x20, std::string("\0\0\x20\0", 4),
       "no well-formed firmware volume at 0xF00000"},
      {"a volume header too short", 0x500000 + 0x30, std::string("\x10\0", 2),
       "no well-formed firmware volume at 0x500000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FreshBoard();
    // Set again for each new board, since whether the verification runs depends on the caller id.
    CallerId() = kToolId;
    std::vector<uint8_t> image = Installed();
    std::memcpy(image.data() + c.offset, c.bytes.data(), c.bytes.size());
    std::vector<uint8_t> capsule = MakeCapsule(image);
    EXPECT_EQ(Check(capsule), 0x80001002u);
    EXPECT_EQ(Message(), "Security verification failed.");
    // One verification means that the upload went through and the firmware itself gave the
    // refusal, whose reason is compared next.
    ASSERT_EQ(SecureLoad().verifications.size(), 1u);
    EXPECT_EQ(SecureLoad().verifications[0].refusal, c.refusal);
    EXPECT_EQ(Commands().Count(sim::FlashService::kWrite), 0u);
  }
  // The counterpart to the cases above: an unchanged image passes, so the refusals come from the
  // edits.
  FreshBoard();
  CallerId() = kToolId;
  std::vector<uint8_t> capsule = Capsule();
  EXPECT_EQ(Check(capsule), 0u) << Message();
}

// Only a check uploads: the firmware holds no capsule for an update that no check preceded.
TEST_F(CapsuleValidation, AnUpdateWithoutACheckHasNothingToVerify) {
  std::vector<uint8_t> capsule = Capsule();
  EXPECT_EQ(Update(capsule), 0x80001002u);
  EXPECT_EQ(Message(), "Security verification failed.");
  ASSERT_EQ(SecureLoad().verifications.size(), 1u);
  // The reason is the same as for an image without a boot block, because the buffer the firmware
  // looks at was never filled.
  EXPECT_EQ(SecureLoad().verifications[0].refusal,
            "no identity block of this board in the top megabyte");
  EXPECT_EQ(Commands().Count(sim::FlashService::kWrite), 0u);
}

TEST_F(CapsuleValidation, TheFirstMarkerCounts) {
  // The search for the marker covers the last megabyte, which starts at 0xF00000 in the 16 MiB
  // flash.
  const uint32_t top = kFlashSize - 0x100000;
  std::vector<uint8_t> capsule = Capsule();
  // An earlier marker with a wrong identity hides the right one.
  EditInstalled(top + 0x1000, "$BOOTEFI$");
  // The result is a project code mismatch and not 0x80000010, so the search stopped at the first
  // marker instead of going on to the right one.
  EXPECT_EQ(Check(capsule), 0x80000001u);
}

// The marker's block (through the project code at +0x6A) must lie inside the top window.
TEST_F(CapsuleValidation, AMarkerTooCloseToTheWindowEndIsNoMatch) {
  const uint32_t end = kFlashSize;
  std::vector<uint8_t> capsule = Capsule();
  // The real marker is broken first, so that the one near the end is the only candidate. It has
  // 0x20 bytes left, while the block needs 0x6F.
  EditInstalled(kBootBlock, "$BOOTEFX$");
  EditInstalled(end - 0x20, "$BOOTEFI$");
  EXPECT_EQ(Check(capsule, kNoBoardCheck), 0x80000010u);
  // The last place where the whole block fits is taken.
  std::vector<uint8_t> block(Flash().Data() + kBootBlock, Flash().Data() + kBootBlock + 0x6F);
  block[0] = '$';
  block[8] = '$';
  EditInstalled(end - 0x20, std::string(9, '\xFF'));
  EditInstalled(end - 0x6F, std::string(block.begin(), block.end()));
  EditInstalled(end - 0x6F + 7, "I");
  EXPECT_EQ(Check(capsule), 0u) << Message();
}

}  // namespace
}  // namespace flashtest
