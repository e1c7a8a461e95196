// The static 4 MiB block all item objects are carved from; nothing is ever returned.
#pragma once
#include <stdint.h>

namespace framework {

inline constexpr uint32_t kItemArenaSize = 0x400000;

// The next n bytes of the arena, unaligned, or null once the arena is exhausted
// (and for every request after that).
void *ArenaRequest(uint32_t size);
// Bytes handed out so far; saturates above kItemArenaSize once exhausted.
uint32_t ArenaUsed();

}  // namespace framework
