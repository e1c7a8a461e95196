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

// The row for an item: its own, else the kind's or group's row that lists it, else a row
// saying nothing is recorded.
const ItemReach &ReachOf(uint32_t id);
// Whether the item has a row (its own or a listed share of one): the catalogue needs one.
bool HasReachRow(uint32_t id);

// What one count of an item's quantity is: `text` as the catalogue shows it ("0.1 °C"), the
// base `unit` ("°C", UTF-8) and quantity × multiply / divide in that unit; `isSigned` when the
// value word holds a two's complement number (a temperature below zero).
struct UnitScale {
  const char *text;
  const char *unit;
  uint32_t multiply;
  uint32_t divide;
  bool isSigned;
};

// The unit of an item's value, by the item or by its group and kind (0xGGTT0000); text ""
// when the value is a plain number, a position or an index, or when no unit is recorded.
const UnitScale &UnitScaleOf(uint32_t id);
const char *UnitOf(uint32_t id);

}  // namespace tools
