// Result codes of the exported calls, under the library's own names; the values are
// the public header's.
#pragma once
#include <stdint.h>

#include "tarnfeld/flash_library.h"

namespace flash {

inline constexpr uint32_t RESULT_SUCCESS = TELM_RESULT_SUCCESS;
inline constexpr uint32_t RESULT_WRONG_PROJECT = TELM_RESULT_WRONG_PROJECT;
inline constexpr uint32_t RESULT_WRONG_MODEL = TELM_RESULT_WRONG_MODEL;
inline constexpr uint32_t RESULT_WRONG_CUSTOMER = TELM_RESULT_WRONG_CUSTOMER;
inline constexpr uint32_t RESULT_IMAGE_OUTDATED = TELM_RESULT_IMAGE_OUTDATED;
inline constexpr uint32_t RESULT_LAYOUT_MISMATCH = TELM_RESULT_LAYOUT_MISMATCH;
inline constexpr uint32_t RESULT_NO_BOOT_BLOCK = TELM_RESULT_NO_BOOT_BLOCK;
inline constexpr uint32_t RESULT_SETUP_FAILED = TELM_RESULT_SETUP_FAILED;
inline constexpr uint32_t RESULT_BAD_BUFFER_SIZE = TELM_RESULT_BAD_BUFFER_SIZE;
inline constexpr uint32_t RESULT_CALLER_REFUSED = TELM_RESULT_CALLER_REFUSED;
// The firmware reported an erase or write failure while the flash was written.
inline constexpr uint32_t RESULT_FLASH_WRITE_FAILED = TELM_RESULT_FLASH_WRITE_FAILED;
inline constexpr uint32_t RESULT_BAD_CAPSULE_HEADER = TELM_RESULT_BAD_CAPSULE_HEADER;
inline constexpr uint32_t RESULT_SECURE_LOAD_FAILED = TELM_RESULT_SECURE_LOAD_FAILED;
inline constexpr uint32_t RESULT_SECURITY_FAILED = TELM_RESULT_SECURITY_FAILED;
inline constexpr uint32_t RESULT_BACKUP_REFUSED = TELM_RESULT_BACKUP_REFUSED;

}  // namespace flash
