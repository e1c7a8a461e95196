// Result codes of the exported calls.
#pragma once
#include <stdint.h>

namespace flash {

inline constexpr uint32_t RESULT_SUCCESS = 0;
inline constexpr uint32_t RESULT_WRONG_PROJECT = 0x80000001;
inline constexpr uint32_t RESULT_WRONG_MODEL = 0x80000002;
inline constexpr uint32_t RESULT_WRONG_CUSTOMER = 0x80000004;
inline constexpr uint32_t RESULT_IMAGE_OUTDATED = 0x80000005;
inline constexpr uint32_t RESULT_LAYOUT_MISMATCH = 0x80000009;
inline constexpr uint32_t RESULT_NO_BOOT_BLOCK = 0x80000010;
inline constexpr uint32_t RESULT_SETUP_FAILED = 0x80000020;
inline constexpr uint32_t RESULT_BAD_BUFFER_SIZE = 0x80000021;
inline constexpr uint32_t RESULT_CALLER_REFUSED = 0x80000022;
// The firmware reported an erase or write failure while the flash was written.
inline constexpr uint32_t RESULT_FLASH_WRITE_FAILED = 0x80000023;
inline constexpr uint32_t RESULT_BAD_CAPSULE_HEADER = 0x80001000;
inline constexpr uint32_t RESULT_SECURE_LOAD_FAILED = 0x80001001;
inline constexpr uint32_t RESULT_SECURITY_FAILED = 0x80001002;
inline constexpr uint32_t RESULT_BACKUP_REFUSED = 0x80001004;

}  // namespace flash
