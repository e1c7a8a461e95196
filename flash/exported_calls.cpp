// The four exported calls of the flash library.
#include <stdint.h>

#include "flash/call_state.h"
#include "flash/caller_policy.h"
#include "flash/capsule_validation.h"
#include "flash/flash_transport.h"
#include "flash/messages.h"
#include "flash/read_back.h"
#include "flash/result_codes.h"
#include "flash/writing_phase.h"
#include "platform/abi_config.h"
#include "tarnfeld/flash_library.h"

namespace {

// Validation and, where it continues, the writing phase.
uint32_t RunUpdateRoutine(uint8_t *capsule) {
  flash::Validation validation = flash::ValidateCapsule(capsule, flash::g_flags, TELM_caller_id);
  // Success alone does not lead to writing: writingFollows is false when the library's part ends
  // with the verification.
  if (validation.result != flash::RESULT_SUCCESS || !validation.writingFollows)
    return validation.result;
  return flash::RunWritingPhase(validation.image);
}

}  // namespace

extern "C" {

EXPORTED_FROM_DLL uint32_t TELM_update_bios_firmware(void *capsule, uint64_t hook, uint32_t flags) {
  // Caller id 0 loses all its flags. The check-only bit is not lost this way, because
  // TELM_check_bios_image refuses id 0 before it gets here.
  flash::g_flags = TELM_caller_id == 0 ? 0 : flags;
  flash::g_hook = hook;
  uint32_t result = flash::flash_setup();
  // No teardown is needed on this path, since a failed flash_setup has already released the call's
  // buffers.
  if (result != flash::RESULT_SUCCESS) return result;
  result = RunUpdateRoutine(static_cast<uint8_t *>(capsule));
  flash::flash_teardown();
  return result;
}

EXPORTED_FROM_DLL uint32_t TELM_check_bios_image(void *capsule, uint64_t hook, uint32_t flags) {
  // Cleared even for a refused caller, so the count from an earlier check does not linger.
  TELM_block_count = 0;
  if (!flash::PolicyFor(TELM_caller_id).acceptedByCheck) return flash::RESULT_CALLER_REFUSED;
  // Follows the same path as an update; the added bit makes the flash commands count blocks and
  // raise nothing.
  uint32_t result = TELM_update_bios_firmware(capsule, hook, flags | UPDATE_FLAG_CHECK_ONLY);
  if (result == flash::RESULT_SUCCESS) flash::StoreMessage(flash::Message::ValidationCompleted);
  return result;
}

EXPORTED_FROM_DLL uint32_t TELM_get_bios_image(void *buffer, uint32_t *length) {
  return flash::ReadBackFirmware(static_cast<uint8_t *>(buffer), length);
}

EXPORTED_FROM_DLL uint32_t TELM_check_bios_sw_version(void) { return 1; }

}  // extern "C"
