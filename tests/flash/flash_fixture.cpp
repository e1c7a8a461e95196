/*
 * Keeps the board and the loaded library in step and supplies the byte helpers the tests share.
 * FreshBoard() unloads the library, installs a new default board and calls Reload(), which loads
 * the library and looks up its entry points; SetUp() runs that path and TearDown() ends with the
 * unload. The mapping and allocation lists come back sorted, so tests can compare them whole
 * whatever order the simulator holds them in.
 */
#include "tests/flash/flash_fixture.h"

#include <algorithm>
#include <cstring>

namespace flashtest {

// Writes little-endian: 0x01020304 is stored as 04 03 02 01. The caller makes sure at + 3 is
// inside the vector.
void Put32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t> &image) {
  std::vector<uint8_t> capsule(kCapsuleSize, 0);
  TELM_WriteCapsuleHeader(capsule.data());
  // A shorter image leaves zeros after it; a longer one is cut at kFlashSize.
  std::memcpy(capsule.data() + kImageOffset, image.data(), std::min<size_t>(image.size(), kFlashSize));
  return capsule;
}

void FlashTest::SetUp() { FreshBoard(); }

void FlashTest::FreshBoard() {
  if (library_) {
    ASSERT_TRUE(library_->Unload()) << library_->Error();
  }
  library_.reset();
  sim::InstallDefaultBoard(Board());
  Reload();
}

void FlashTest::TearDown() {
  if (library_) {
    EXPECT_TRUE(library_->Unload()) << library_->Error();
  }
  library_.reset();
}

void FlashTest::Reload() {
  if (library_) {
    ASSERT_TRUE(library_->Unload()) << library_->Error();
  }
  library_ = std::make_unique<support::LoadedLibrary>(TARNFELD_LIBRARY_PATH);
  ASSERT_TRUE(library_->Loaded()) << library_->Error();
  // Addresses from the previous load are dead after the unload, so the lookups are repeated here.
  check_ = library_->Function<CheckFn>("TELM_check_bios_image");
  update_ = library_->Function<CheckFn>("TELM_update_bios_firmware");
  read_ = library_->Function<ReadFn>("TELM_get_bios_image");
  version_ = library_->Function<uint32_t (*)()>("TELM_check_bios_sw_version");
  ASSERT_TRUE(check_ && update_ && read_ && version_);
  CallerId() = kToolId;
}

void FlashTest::EditInstalled(uint32_t offset, const std::string &bytes) {
  std::memcpy(Flash().Data() + offset, bytes.data(), bytes.size());
}

uint32_t FlashTest::CheckAndUpdate(std::vector<uint8_t> &capsule, uint32_t flags, uint64_t hook) {
  uint32_t checked = Check(capsule, flags, hook);
  // EXPECT does not return, so the update runs even after a failed check.
  EXPECT_EQ(checked, 0u) << Message();
  return Update(capsule, flags, hook);
}

std::vector<std::pair<uint64_t, uint32_t>> FlashTest::LiveMappings() {
  std::vector<std::pair<uint64_t, uint32_t>> out;
  for (const auto &[handle, m] : Board().memory.LiveMappings()) out.emplace_back(m.physical, m.length);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<uint64_t, uint32_t>> FlashTest::LiveAllocations() {
  std::vector<std::pair<uint64_t, uint32_t>> out;
  for (const auto &[handle, b] : Board().allocator.Live()) out.emplace_back(b.physical, b.size);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<uint64_t, uint32_t>> FlashTest::KeptFirmwareMappings() {
  using B = sim::FirmwareBuffers;
  std::vector<std::pair<uint64_t, uint32_t>> out = {
      {B::kFlashBufferTable, 32}, {B::kCapability, 512}, {B::kLoadRequest, 256},
      {B::kVerifyRequest, 256},   {B::kImageWindow, 0x10000}};
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace flashtest
