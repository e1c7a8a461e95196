// The exported calls as a flash tool sees them: identity block, caller ids, flags, messages.
#include <cstring>

#include "tests/flash/flash_fixture.h"

namespace flashtest {
namespace {

using sim::FlashService;

// A test starts from the fixture's fresh board and newly loaded library, with kToolId already
// written as the caller id. Tests set exported variables, call check and update, then compare
// return values and message text with what the simulated services recorded.
class ExportedInterface : public FlashTest {};

TEST_F(ExportedInterface, IdentityBlockHoldsTheBuildsIdentity) {
  EXPECT_STREQ(library_->Data<char>("TELM_mb"), "KESTA-Q710R-LX-M2");
  EXPECT_STREQ(library_->Data<char>("TELM_customer"), "ZORV");
  EXPECT_STREQ(library_->Data<char>("TELM_major_version"), "20");
  EXPECT_STREQ(library_->Data<char>("TELM_minor_version"), "14");
  EXPECT_STREQ(library_->Data<char>("TELM_date"), "10/17/2022");
  EXPECT_STREQ(library_->Data<char>("TELM_Model_String"), "KESTA Q710R-LX M2");
  EXPECT_EQ(*library_->Data<uint32_t>("TELM_flash_size"), 0x01000000u);
  EXPECT_EQ(*library_->Data<uint32_t>("TELM_systemflag"), 6u);
  EXPECT_EQ(*library_->Data<uint32_t>("TELM_pmbase"), 0x1800u);
  EXPECT_EQ(*library_->Data<uint32_t>("TELM_A_S5_Pkg"), 7u);
  EXPECT_EQ(*library_->Data<uint32_t>("TELM_hardware_compatible_version"), 1u);
  EXPECT_EQ(*library_->Data<uint32_t>("TELM_logo"), 1u);
  Reload();
  EXPECT_EQ(CallerId(), kToolId);  // the fixture writes it after each load
  // Unloading has to come first: make_unique builds the new object before the assignment destroys
  // the old one, so the two loads would otherwise overlap. Going around Reload() shows the values
  // the library itself starts with.
  library_->Unload();
  library_ = std::make_unique<support::LoadedLibrary>(TARNFELD_LIBRARY_PATH);
  EXPECT_EQ(CallerId(), 0xFFFFFFFFu);
  EXPECT_EQ(BlockCount(), 0u);
  EXPECT_STREQ(MessageBuffer(), "");
  // version_ still holds an address from the copy unloaded above, so the function is looked up
  // again.
  EXPECT_EQ(library_->Function<uint32_t (*)()>("TELM_check_bios_sw_version")(), 1u);
}

TEST_F(ExportedInterface, CheckRefusesAnUnknownToolAndLeavesTheMessage) {
  std::vector<uint8_t> capsule = Capsule();
  CallerId() = 0xFFFFFFFF;
  std::strcpy(MessageBuffer(), "left by the tool");
  // The count starts away from zero, so the 0 below shows that even a refused check clears it,
  // while the message stays.
  BlockCount() = 77;
  EXPECT_EQ(Check(capsule), 0x80000022u);
  EXPECT_EQ(Message(), "left by the tool");
  EXPECT_EQ(BlockCount(), 0u);
  EXPECT_TRUE(Board().log.Filter(sim::Op::Map).empty());
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
  EXPECT_EQ(version_(), 1u);
}

// Who verifies, in which mode, and who writes, for each kind of tool.
TEST_F(ExportedInterface, CallerIdMatrix) {
  struct Case {
    uint32_t callerId;
    uint32_t flags;
    bool checkAccepted;
    int checkMode;   // 0: no verification
    int updateMode;
    bool libraryWrites;
  };
  // Compare rows to see what decides: 0x0200 without flags updates in mode 2 and leaves the
  // writing to the tool, while kLocalWrite gives the same id mode 4 with the library writing.
  // Check refuses 0x0400 with or without that flag, yet its update still returns 0.
  const Case cases[] = {
      {0x0100, 0, true, 2, 2, true},
      {0x01AB, 0, true, 2, 2, true},
      {0x0101, 0, true, 0, 2, false},
      {0x0200, 0, true, 0, 2, false},
      {0x0202, 0, true, 0, 2, false},
      {0x2101, 0, true, 0, 2, false},
      {0x0300, 0, true, 0, 4, false},
      {0x0400, 0, false, 0, 2, false},
      {0xFFFF0100, 0, true, 2, 2, true},   // only the low 16 bits count
      {0x0200, kLocalWrite, true, 4, 4, true},
      {0x0101, kLocalWrite, true, 4, 4, true},
      {0x0400, kLocalWrite, false, 0, 4, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "caller 0x" << c.callerId << " flags 0x" << c.flags);
    FreshBoard();
    // A refused check uploads nothing, which the board's firmware would refuse to
    // verify; the matrix is the library's, so here the firmware accepts anything.
    if (!c.checkAccepted) SecureLoad().config.acceptAnything = true;
    // This must follow FreshBoard(), whose reload puts kToolId back.
    CallerId() = c.callerId;
    std::vector<uint8_t> capsule = Capsule();

    EXPECT_EQ(Check(capsule, c.flags), c.checkAccepted ? 0u : 0x80000022u);
    auto &verifications = SecureLoad().verifications;
    if (c.checkMode == 0) {
      EXPECT_TRUE(verifications.empty());
    } else {
      ASSERT_EQ(verifications.size(), 1u);
      EXPECT_EQ(verifications[0].mode, c.checkMode);
    }
    size_t before = verifications.size();
    size_t uploads = SecureLoad().uploads.size();

    EXPECT_EQ(Update(capsule, c.flags), 0u) << Message();
    // ASSERT guards back(), which is undefined on an empty list. The earlier size is 0 or 1
    // depending on checkMode, and the update adds exactly one verification.
    ASSERT_EQ(verifications.size(), before + 1);
    EXPECT_EQ(verifications.back().mode, c.updateMode);
    EXPECT_EQ(verifications.back().value, 7u);
    EXPECT_EQ(verifications.back().size, kCapsuleSize);
    EXPECT_EQ(SecureLoad().uploads.size(), uploads);  // an update uploads nothing
    EXPECT_EQ(Commands().Count(FlashService::kWrite) > 0, c.libraryWrites);
    EXPECT_EQ(Commands().Count(FlashService::kBegin), c.libraryWrites ? 1u : 0u);
    // Where the tool writes, the update returns 0 although the buffer holds the integrity text, so
    // the message alone does not tell the outcome.
    EXPECT_EQ(Message(), c.libraryWrites ? "BIOS update successfully completed. "
                                         : "Image integrity check failed.");
  }
}

TEST_F(ExportedInterface, CallerIdZeroMakesTheUpdateIgnoreItsFlags) {
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(Check(capsule), 0u);
  CallerId() = 0;
  // Local write would make the library write in mode 4; with id 0 the flags word is 0.
  EXPECT_EQ(Update(capsule, kLocalWrite | kSetFtm), 0u);
  ASSERT_EQ(SecureLoad().verifications.size(), 2u);
  EXPECT_EQ(SecureLoad().verifications.back().mode, 2);
  EXPECT_EQ(Commands().requests.size(), 0u);
}

TEST_F(ExportedInterface, SuccessfulCheckStoresTheValidationText) {
  std::vector<uint8_t> capsule = Capsule();
  EXPECT_EQ(Check(capsule), 0u);
  EXPECT_EQ(Message(), "Image validation sucessfully completed. ");
  EXPECT_EQ(Update(capsule), 0u);
  EXPECT_EQ(Message(), "BIOS update successfully completed. ");
  EXPECT_EQ(BlockCount(), 0u);
}

TEST_F(ExportedInterface, AShorterMessageLeavesTheTailOfTheLongerOne) {
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(Check(capsule), 0u);
  // The capsule was copied before this edit, so it keeps the old byte and the second check sees
  // the two differ.
  Flash().Data()[sim::flash_layout::kBootBlock + 0x0B] = 2;
  EXPECT_EQ(Check(capsule), 0x80000005u);
  EXPECT_EQ(Message(), "Image outdated. ");
  // Each stage stored its text over the last one, terminator included, and nothing more.
  std::string expected(128, '\0');
  // Order matters, since later texts overwrite earlier ones. The last ends with its terminator at
  // offset 16, the integrity text survives at 17 to 28 with its terminator at 29, and the first
  // text survives at 30 to 39.
  for (const char *text : {"Image validation sucessfully completed. ", "Driver shell error.",
                           "Image integrity check failed.", "Image outdated. "})
    std::memcpy(expected.data(), text, std::strlen(text) + 1);
  EXPECT_EQ(std::string(MessageBuffer(), 128), expected);
  // These twelve bytes are "heck failed.", which Message() does not show because it stops at
  // offset 16.
  EXPECT_NE(std::string(MessageBuffer() + 17, 12), std::string(12, '\0'));
}

}  // namespace
}  // namespace flashtest
