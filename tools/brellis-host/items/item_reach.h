// What each item reaches on the board, whether it takes the Global Lock and what its
// SetItem writes: facts the binary interface does not carry, kept as data for the catalogue.
#pragma once
#include <cstdint>

namespace tools {

struct ItemReach {
  uint32_t id;             // an item id, or its group (and kind) bytes with the masks below
  uint32_t match;          // kExactItem, kAnyOfKind or kAnyInGroup
  const char *hardware;    // what the item's callbacks touch
  const char *globalLock;  // "yes", "no", or "" when not recorded
  const char *setWrites;   // what SetItem changes
};

inline constexpr uint32_t kExactItem = 0xFFFFFFFF;
inline constexpr uint32_t kAnyOfKind = 0xFFFF0000;  // every item of one kind in a group
inline constexpr uint32_t kAnyInGroup = 0xFF000000;

// The row for an item: its own, else its group's, else a row saying nothing is recorded.
const ItemReach &ReachOf(uint32_t id);

// The unit of an item's value, by the item or by its group and kind (0xGGTT0000), or ""
// when the value is a plain number, a position or an index, or when no unit is recorded.
const char *UnitOf(uint32_t id);

}  // namespace tools
