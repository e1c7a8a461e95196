#include "framework/item_arena.h"

namespace framework {
namespace {

alignas(16) uint8_t g_arena[kItemArenaSize];
uint32_t g_arenaCount = 0;

}  // namespace

void *ArenaRequest(uint32_t size) {
  uint32_t start = g_arenaCount;
  // Compared without adding, so a huge request cannot wrap the count back
  // into the block; a refused request leaves the arena refusing.
  if (start > kItemArenaSize || size > kItemArenaSize - start) {
    g_arenaCount = kItemArenaSize + 1;
    return nullptr;
  }
  g_arenaCount = start + size;
  return g_arena + start;
}

uint32_t ArenaUsed() { return g_arenaCount; }

}  // namespace framework
