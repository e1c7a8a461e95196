#include "flash/capsule_validation.h"

#include "flash/boot_block.h"
#include "flash/caller_policy.h"
#include "flash/flash_transport.h"
#include "flash/messages.h"
#include "flash/result_codes.h"
#include "flash/secure_load.h"
#include "flash/update_flags.h"
#include "platform/acpi_locator.h"
#include "platform/memory_helpers.h"
#include "tarnfeld/flash_library.h"

namespace flash {
namespace {

constexpr uint8_t kCapsuleGuid[16] = TELM_CAPSULE_GUID_BYTES;
constexpr uint32_t kCapsuleHeaderSize = TELM_CAPSULE_HEADER_SIZE;
// The 16 MiB image must lie inside the capsule, so it cannot start after the header.
constexpr uint32_t kLargestImageOffset = kCapsuleSize - kFlashSize;

// The installed firmware's identity block, as this build expects it.
const uint16_t kBootBlockMarker[] = {'$', 'B', 'O', 'O', 'T', 'E', 'F', 'I', '$', 0};
constexpr uint32_t kMarkerLength = 9;

// Firmware volumes a partial update relies on, in the order they are tested.
constexpr uint32_t kRequiredVolumes[] = {0x500000, 0x690000, 0x6D0000, 0xF00000, 0xCD0000};
constexpr uint32_t kVolumeSignatureOffset = 0x28;
constexpr uint32_t kVolumeSignature = 0x4856465F;  // "_FVH"

// The null test must stay first because the other tests read through the pointer. The offset limit
// is what keeps the 16 MiB image, formed later from the same field, inside the capsule.
bool HeaderRecognised(const uint8_t *capsule) {
  return capsule != nullptr && platform::MemCompare(capsule, kCapsuleGuid, 16) == 0 &&
         platform::LoadLe32(capsule + TELM_CAPSULE_HEADER_SIZE_AT) == kCapsuleHeaderSize &&
         platform::LoadLe16(capsule + TELM_CAPSULE_IMAGE_OFFSET_AT) <= kLargestImageOffset;
}

// The first marker whose whole block lies inside the top megabyte `window`, or null.
const uint8_t *FindBootBlock(const uint8_t *window) {
  int32_t match = platform::SearchPattern16(
      window, kTopWindowSize - kBootBlockSize + kMarkerLength, kBootBlockMarker);
  return match < 0 ? nullptr : window + match;
}

// Looks at the installed flash, not the new image; one volume without its signature is enough to
// fail.
bool LayoutPresent() {
  for (uint32_t volume : kRequiredVolumes)
    if (platform::LoadLe32(InstalledFlash() + volume + kVolumeSignatureOffset) != kVolumeSignature)
      return false;
  return true;
}

// The image pointer is null here, so a caller must test result before using it.
Validation Refuse(uint32_t result) { return Validation{result, nullptr, false}; }

}  // namespace

Validation ValidateCapsule(uint8_t *capsule, uint32_t flags, uint32_t callerId) {
  const bool checkCall = (flags & UPDATE_FLAG_CHECK_ONLY) != 0;
  const bool localWrite = (flags & UPDATE_FLAG_LOCAL_WRITE) != 0;
  const CallerPolicy &policy = PolicyFor(callerId);

  StoreMessage(Message::IntegrityCheckFailed);
  if (!SecureFlashingReported()) return Refuse(RESULT_SECURITY_FAILED);
  if (!HeaderRecognised(capsule)) {
    StoreMessage(Message::BadFileFormat);
    return Refuse(RESULT_BAD_CAPSULE_HEADER);
  }
  if (platform::LoadLe32(capsule + TELM_CAPSULE_IMAGE_SIZE_AT) != kCapsuleSize) {
    StoreMessage(Message::SecureLoadFailed);
    return Refuse(RESULT_SECURE_LOAD_FAILED);
  }
  if (checkCall && !UploadCapsule(capsule, kCapsuleSize)) {
    StoreMessage(Message::SecureLoadFailed);
    return Refuse(RESULT_SECURE_LOAD_FAILED);
  }

  bool verify = localWrite || (checkCall ? policy.verifiesInCheck : true);
  uint32_t verifyFlags = !checkCall && policy.updateVerifiesMode4 ? flags | UPDATE_FLAG_LOCAL_WRITE
                                                                  : flags;
  if (verify && !VerifyCapsule(verifyFlags, kCapsuleSize)) {
    StoreMessage(Message::SecurityVerificationFailed);
    return Refuse(RESULT_SECURITY_FAILED);
  }

  uint8_t *image = capsule + platform::LoadLe16(capsule + TELM_CAPSULE_IMAGE_OFFSET_AT);
  if (!checkCall && !localWrite && !policy.libraryWrites) return Validation{RESULT_SUCCESS, image, false};

  const uint8_t *bootBlock = FindBootBlock(TopWindow());
  // An update cut or failed while writing the top megabyte can leave the installed flash
  // without its identity; the tool that finishes it may have the image's tested instead.
  if (bootBlock == nullptr && (flags & UPDATE_FLAG_REPAIR_IDENTITY) != 0)
    bootBlock = FindBootBlock(image + kTopWindowFlashOffset);
  if (bootBlock == nullptr) return Refuse(RESULT_NO_BOOT_BLOCK);
  const bool boardCheck = (flags & UPDATE_FLAG_NO_BOARD_CHECK) == 0;
  if (boardCheck) {
    if (const uint32_t identity = TestBootBlockIdentity(bootBlock); identity != RESULT_SUCCESS)
      return Refuse(identity);
    if ((flags & UPDATE_FLAG_PARTIAL) != 0 && (flags & UPDATE_FLAG_NO_LAYOUT_CHECK) == 0 &&
        !LayoutPresent())
      return Refuse(RESULT_LAYOUT_MISMATCH);
  }
  StoreMessage(Message::ImageOutdated);
  if (boardCheck && BootBlockOutdated(bootBlock)) return Refuse(RESULT_IMAGE_OUTDATED);
  return Validation{RESULT_SUCCESS, image, true};
}

}  // namespace flash
