// Reading the installed firmware back, and the policy that refuses it.
#include <cstring>

#include "tests/flash/flash_fixture.h"

namespace flashtest {
namespace {

using sim::FlashService;
using sim::Op;

class ReadBackTest : public FlashTest {
 protected:
  // With this capability byte at zero the firmware does not enforce secure flashing: a read-back
  // is allowed, while a check or update of the default capsule returns 0x80001002.
  void AllowBackup() { SecureLoad().config.capability[1] = 0; }
};

TEST_F(ReadBackTest, SecureFlashingRefusesTheBackup) {
  std::vector<uint8_t> buffer(kFlashSize, 0xA5);
  uint32_t length = kFlashSize;
  // The policy refusal comes after setup, so the firmware mappings stay live although no byte
  // reaches the buffer.
  EXPECT_EQ(ReadBack(buffer.data(), &length), 0x80001004u);
  EXPECT_EQ(Message(), "BIOS backup is not supported due to security policy.");
  EXPECT_EQ(buffer, std::vector<uint8_t>(kFlashSize, 0xA5));
  EXPECT_EQ(LiveMappings(), KeptFirmwareMappings());
}

TEST_F(ReadBackTest, ReadsTheWholeFlashWithBeginAndEnd) {
  AllowBackup();
  // The 0x100 spare bytes show that the copy stops at the flash size; length goes in as the
  // capacity and comes back as the bytes read.
  std::vector<uint8_t> buffer(kFlashSize + 0x100, 0xA5);
  uint32_t length = kFlashSize + 0x100;
  EXPECT_EQ(ReadBack(buffer.data(), &length), 0u);
  EXPECT_EQ(Message(), "Image read successfully completed.");
  EXPECT_EQ(length, kFlashSize);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + kFlashSize, Flash().Data()));
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + kFlashSize, buffer.end()),
            std::vector<uint8_t>(0x100, 0xA5));
  // No call has set flags or a hook yet: both commands go out, nothing is notified.
  ASSERT_EQ(Commands().requests.size(), 2u);
  EXPECT_EQ(Commands().requests[0].command, FlashService::kBegin);
  EXPECT_EQ(Commands().requests[1].command, FlashService::kEnd);
  EXPECT_TRUE(Board().stepCallbacks.empty());
  // A read-back writes just this CMOS pair, without the 0x6E pairs that a check or update puts
  // around it.
  EXPECT_EQ(Cmos().writes, (std::vector<std::pair<uint8_t, uint8_t>>{{0x78, 0x00}}));
  EXPECT_EQ(LiveMappings(), KeptFirmwareMappings());

  // A capacity of exactly the flash size is enough, and a second read works on the mappings the
  // first one kept.
  length = kFlashSize;
  EXPECT_EQ(ReadBack(buffer.data(), &length), 0u);
}

TEST_F(ReadBackTest, ASmallOrMissingBufferIsRefusedBeforeAnythingElse) {
  AllowBackup();
  std::vector<uint8_t> buffer(kFlashSize, 0xA5);
  // One byte short is already too small, and a refusal leaves length as the caller set it.
  uint32_t length = kFlashSize - 1;
  EXPECT_EQ(ReadBack(buffer.data(), &length), 0x80000021u);
  EXPECT_EQ(length, kFlashSize - 1);
  EXPECT_EQ(Message(), "Incorrect bios size in DMI.");
  length = kFlashSize;
  EXPECT_EQ(ReadBack(nullptr, &length), 0x80000021u);
  EXPECT_EQ(length, kFlashSize);
  EXPECT_EQ(ReadBack(buffer.data(), nullptr), 0x80000021u);
  EXPECT_EQ(Message(), "Incorrect bios size in DMI.");
  EXPECT_EQ(buffer, std::vector<uint8_t>(kFlashSize, 0xA5));
  // The arguments are tested ahead of setup, so not even a mapping is made.
  EXPECT_EQ(Board().memory.MappingsMade(), 0u);
  EXPECT_EQ(Board().log.Count(Op::Smi), 0u);
  EXPECT_TRUE(Board().log.Filter(Op::PortWrite).empty());
}

TEST_F(ReadBackTest, AfterACheckCallNoSmiIsRaised) {
  AllowBackup();
  std::vector<uint8_t> capsule = Capsule();
  // Though refused, this call leaves its check mode behind, and the read-back that follows obeys
  // it: no SMI, and hook 5 is not notified.
  EXPECT_EQ(Check(capsule, 0, 5), 0x80001002u);  // this firmware does not enforce secure flashing
  Board().log.Clear();
  Cmos().writes.clear();
  std::vector<uint8_t> buffer(kFlashSize);
  uint32_t length = kFlashSize;
  EXPECT_EQ(ReadBack(buffer.data(), &length), 0u);
  EXPECT_EQ(Board().log.Count(Op::Smi), 0u);
  EXPECT_TRUE(Board().stepCallbacks.empty());
  EXPECT_EQ(Cmos().writes, (std::vector<std::pair<uint8_t, uint8_t>>{{0x78, 0x00}}));
}

TEST_F(ReadBackTest, AfterAnUpdateTheUpdatesHookIsNotified) {
  AllowBackup();
  std::vector<uint8_t> capsule = Capsule();
  // The refused update still leaves its mode and hook 9 for the read-back.
  EXPECT_EQ(Update(capsule, 0, 9), 0x80001002u);
  std::vector<uint8_t> buffer(kFlashSize);
  uint32_t length = kFlashSize;
  EXPECT_EQ(ReadBack(buffer.data(), &length), 0u);
  // The records are not cleared after the update, so a total of two means the refused update
  // notified nothing itself; both come from the read-back's begin and end.
  ASSERT_EQ(Board().stepCallbacks.size(), 2u);
  EXPECT_EQ(Board().stepCallbacks[0].hook, 9u);
  EXPECT_EQ(TELM_DecodeStepRecord(Board().stepCallbacks[0].record.data()).command, 0x20);
  EXPECT_EQ(TELM_DecodeStepRecord(Board().stepCallbacks[1].record.data()).command, 0x24);
}

}  // namespace
}  // namespace flashtest
