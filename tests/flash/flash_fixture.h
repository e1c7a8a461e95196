// Test fixture: a fresh default board, the flash library loaded against it, capsules built from the installed image.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/flash/default_image.h"
#include "sim/flash/firmware_buffers.h"
#include "sim/flash/flash_service.h"
#include "sim/flash/post_code_port.h"
#include "sim/flash/rtc_cmos.h"
#include "sim/flash/secure_load_service.h"
#include "sim/flash/spi_flash.h"
#include "sim/flash/variable_service.h"
#include "tarnfeld/flash_library.h"
#include "tests/support/loaded_library.h"

namespace flashtest {

inline constexpr uint32_t kCapsuleSize = TELM_CAPSULE_SIZE;
inline constexpr uint32_t kImageOffset = TELM_CAPSULE_HEADER_SIZE;
inline constexpr uint32_t kFlashSize = TELM_FLASH_SIZE;
inline constexpr uint32_t kToolId = TELM_CALLER_ID_LIBRARY_WRITES;

// Flag bits, as a flash tool passes them.
inline constexpr uint32_t kNoBoardCheck = UPDATE_FLAG_NO_BOARD_CHECK,
                          kLocalWrite = UPDATE_FLAG_LOCAL_WRITE, kPartial = UPDATE_FLAG_PARTIAL,
                          kReplaceRecordBlock = UPDATE_FLAG_REPLACE_RECORD_BLOCK,
                          kClearNvram = UPDATE_FLAG_CLEAR_NVRAM, kReplaceBsa = UPDATE_FLAG_REPLACE_BSA,
                          kNoLayoutCheck = UPDATE_FLAG_NO_LAYOUT_CHECK, kSetFtm = UPDATE_FLAG_SET_FTM;

// The 0x1000-byte capsule header the library expects, then the image.
std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t> &image);
void Put32(std::vector<uint8_t> &bytes, size_t at, uint32_t value);
uint32_t Get32(const uint8_t *p);

class FlashTest : public ::testing::Test {
 protected:
  using CheckFn = uint32_t (*)(void *, uint64_t, uint32_t);
  using ReadFn = uint32_t (*)(void *, uint32_t *);

  void SetUp() override;
  void TearDown() override;
  // Unloads and loads the library again: every kept state starts over.
  void Reload();
  // A fresh default board and a fresh load: the library must never outlive the
  // board's mappings it keeps.
  void FreshBoard();

  sim::Board &Board() { return sim::board(); }
  sim::SpiFlash &Flash() { return Board().Get<sim::SpiFlash>(); }
  sim::SecureLoadService &SecureLoad() { return Board().Get<sim::SecureLoadService>(); }
  sim::FlashService &Commands() { return Board().Get<sim::FlashService>(); }
  sim::VariableService &Variables() { return Board().Get<sim::VariableService>(); }
  sim::PostCodePort &Post() { return Board().Get<sim::PostCodePort>(); }
  sim::RtcCmos &Cmos() { return Board().Get<sim::RtcCmos>(); }
  sim::AcpiTables &Acpi() { return Board().Get<sim::AcpiTables>(); }

  // The installed image, and a capsule of it (or of an edited copy).
  std::vector<uint8_t> Installed() { return Flash().Contents(); }
  std::vector<uint8_t> Capsule() { return MakeCapsule(Installed()); }
  // Edits the installed flash in place, as another firmware would have left it.
  void EditInstalled(uint32_t offset, const std::string &bytes);

  uint32_t Check(std::vector<uint8_t> &capsule, uint32_t flags = 0, uint64_t hook = 0) {
    return check_(capsule.data(), hook, flags);
  }
  uint32_t Update(std::vector<uint8_t> &capsule, uint32_t flags = 0, uint64_t hook = 0) {
    return update_(capsule.data(), hook, flags);
  }
  // Check, then update with the same capsule, flags and hook; the update's result.
  uint32_t CheckAndUpdate(std::vector<uint8_t> &capsule, uint32_t flags = 0, uint64_t hook = 0);
  uint32_t ReadBack(void *buffer, uint32_t *length) { return read_(buffer, length); }

  uint32_t &CallerId() { return *library_->Data<uint32_t>("TELM_caller_id"); }
  uint32_t &BlockCount() { return *library_->Data<uint32_t>("TELM_block_count"); }
  char *MessageBuffer() { return library_->Data<char>("TELM_message"); }
  std::string Message() { return std::string(MessageBuffer()); }

  // The live mappings and allocations of the board, as (physical, length) pairs.
  std::vector<std::pair<uint64_t, uint32_t>> LiveMappings();
  std::vector<std::pair<uint64_t, uint32_t>> LiveAllocations();
  // What the library keeps from one call to the next with the firmware's FlashBufferTable:
  // the table and the four secure-load buffers.
  static std::vector<std::pair<uint64_t, uint32_t>> KeptFirmwareMappings();

  std::unique_ptr<support::LoadedLibrary> library_;
  CheckFn check_ = nullptr;
  CheckFn update_ = nullptr;
  ReadFn read_ = nullptr;
  uint32_t (*version_)() = nullptr;
};

}  // namespace flashtest
