// What brellis-host may send to an item, and what the item's answer after a set tells: the
// checks a value passes before anything reaches the item, and the comparison of its read-back.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brellis/item_model.h"
#include "tools/brellis-host/items/item_text.h"

namespace tools {

// Why a value is not sent; empty `why` when it may be. A value the item cannot hold (its
// SetItem would keep only the low byte of it, say) is never sent; one outside the range the
// item describes is sent with --force.
struct ValueRefusal {
  std::string why;
  bool forceable = true;
  explicit operator bool() const { return !why.empty(); }
};

ValueRefusal CheckValue(const ItemDescriptor &d, uint32_t value);
// (sub-item id, value) pairs against the sub-items the item answered with.
ValueRefusal CheckSubItems(const std::vector<SubItem> &current,
                           const std::vector<std::pair<uint32_t, uint32_t>> &pairs);

// The core select items, whose index addresses one core of each kind (their count is the
// number of such cores).
inline constexpr uint32_t kPerformanceCoreSelect = 0x030600F0, kEfficientCoreSelect = 0x030600F5;
// The core select item whose index this ratio item stages by, or 0 for items that do not.
uint32_t CoreSelectItemOf(uint32_t id);
inline constexpr uint32_t kAllCores = 0xFF;

// What a SetItem was sent, as the read-back is compared with it.
struct SetSent {
  std::optional<uint32_t> value;                        // a single value, or
  std::vector<std::pair<uint32_t, uint32_t>> subItems;  // a data-block item's pairs
  uint32_t operation = 0;
  // For a ratio item that stages per core: the core index selected when it was set.
  std::optional<uint32_t> selectedCore;
};

enum class ReadBack {
  AsSet,        // it reads what was set
  NotReadable,  // the item gives no value to compare (GetItem not supported, failed)
  Differs,      // it reads something else, which nothing in the item explains
  Expected,     // it reads something else, as the item does after such a set: not a failure
  NotTaken,     // the item did not take the value as asked (stored nothing, only staged it)
};
const char *ReadBackName(ReadBack outcome);  // "as-set", "not-readable", ...

struct ReadBackCheck {
  ReadBack outcome = ReadBack::AsSet;
  std::string message;  // one line for the user, empty for AsSet and NotReadable
  bool Failed() const { return outcome == ReadBack::Differs || outcome == ReadBack::NotTaken; }
};

// `now` and `blockNow`: the GetItem made right after a SetItem that succeeded.
ReadBackCheck CompareReadBack(const ItemDescriptor &d, const SetSent &sent, const ItemStatus &now,
                              const std::vector<uint32_t> &blockNow);

}  // namespace tools
