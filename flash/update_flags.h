// Bits of the flags word that the check and update calls take from the flash tool.
#pragma once
#include <stdint.h>

namespace flash {

inline constexpr uint32_t UPDATE_FLAG_NO_BOARD_CHECK = 0x00000008;
inline constexpr uint32_t UPDATE_FLAG_LOCAL_WRITE = 0x00000010;
inline constexpr uint32_t UPDATE_FLAG_PARTIAL = 0x00000100;
inline constexpr uint32_t UPDATE_FLAG_REPLACE_RECORD_BLOCK = 0x00000400;
inline constexpr uint32_t UPDATE_FLAG_CLEAR_NVRAM = 0x00000800;
inline constexpr uint32_t UPDATE_FLAG_REPLACE_BSA = 0x00001000;
inline constexpr uint32_t UPDATE_FLAG_NO_LAYOUT_CHECK = 0x00002000;
inline constexpr uint32_t UPDATE_FLAG_SET_FTM = 0x00008000;
// Set by the check call itself: nothing is erased or written, blocks are counted instead.
inline constexpr uint32_t UPDATE_FLAG_CHECK_ONLY = 0x80000000;

}  // namespace flash
