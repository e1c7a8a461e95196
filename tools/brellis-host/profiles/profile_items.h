// How a settings profile treats each item: whether it is kept, which operation keeps its
// value, where it goes in the order of writes, and whether its write can be undone whole.
// Facts the binary interface does not carry, kept as data beside
// tools/brellis-host/items/item_reach.cpp.
#pragma once
#include <cstdint>

namespace tools {

enum class ProfileRole : uint8_t {
  Ignored,   // not a setting: headers, readings, items whose SetItem does nothing
  NotSaved,  // a setting a host can send, but not one a profile can keep (see `reason`)
  Value,     // one value, written with `operation` and read back with GetItem
  SubItems,  // a sub-item list (the internal voltages), written as SUB=VALUE pairs
  PerCore,   // a turbo ratio: one value per core, staged core by core, then applied to all
};

struct ProfileRule {
  uint32_t id;     // an item id, or its group (and kind) bytes with the masks of item_reach.h
  uint32_t match;  // kExactItem, kAnyOfKind or kAnyInGroup
  ProfileRole role;
  uint32_t operation;  // OPERATION_SAVE and/or OPERATION_APPLY: the bits whose effect GetItem reads
  // Written before the other items: it chooses how the firmware uses settings written after
  // it (the overclocking mode, the ratio mode).
  bool selector;
  // Its SetItem changes something no item reads back (a ratio floor, a configuration bit, a
  // limit byte), so putting the old value back does not restore the board whole: such items
  // are written after every item whose write can be undone. Empty when it can be.
  const char *sideEffect;
  const char *reason;   // NotSaved: why
  uint32_t selectItem;  // PerCore: the core select item that addresses it
};

// The rule for an item: its own, else its kind's or group's, else Ignored.
const ProfileRule &ProfileRuleOf(uint32_t id);

}  // namespace tools
