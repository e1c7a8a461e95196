// The settings profile file: what `brellis-host save` writes and `diff` and `apply` read:
// its reader, which refuses whatever it cannot take with the file, the JSON path and what
// belongs there, and its writer's document.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tools {

inline constexpr const char *kProfileFormat = "brellis-settings-profile";
inline constexpr int kProfileVersion = 1;
// Far above a profile of every item (some tens of KiB); a larger file is refused unread.
inline constexpr uintmax_t kMaxProfileSize = 16ull << 20;

// A value as the file gives it: a number, or a text in the item's terms ("Enabled",
// "-75mV"), resolved against the item when the profile is checked.
struct ProfileValue {
  std::optional<uint32_t> number;
  std::string text;
  std::string at;  // its JSON path, for refusals
  // What the value meant on the board it was saved on ("1300 mV"), when the file says.
  std::optional<std::string> meaning;
  std::string meaningAt;
};

struct ProfileItem {
  uint32_t id = 0;
  std::string name;
  std::string comment;  // the user's own note, kept by save
  std::optional<ProfileValue> value;                        // a value item
  std::vector<std::pair<uint32_t, ProfileValue>> subItems;  // sub-item id, value
  std::vector<std::pair<uint32_t, ProfileValue>> cores;     // core index, value
  std::string kind;                                         // "value", "subItems" or "cores"
  std::string at;                                           // "items[3]"
};

// The board a profile was saved on, as the libraries see it: the flash library's identity
// block and what the registered items say (core counts, which items exist).
struct BoardIdentity {
  std::string name, firmwareVersion, firmwareDate;
  uint32_t performanceCores = 0, efficientCores = 0;
  std::string itemSet;  // a fingerprint of the registered items' ids and names
  // A fingerprint of how the items read a value (their ranges and options): boards with the
  // same items may read one raw value differently (another regulator variant). Not part of
  // the board check; empty in profiles saved before it was kept.
  std::string itemRanges;
};

struct Profile {
  std::string path;
  std::string comment;  // the user's own note on the whole profile, kept by save
  BoardIdentity board;
  std::vector<ProfileItem> items;
};

// Throws FileError naming the file, the JSON path and what belongs there.
Profile ReadProfile(const std::string &path);
// The same for a document already in memory (`path` names it in refusals).
Profile ParseProfile(const std::string &text, const std::string &path);

nlohmann::ordered_json IdentityJson(const BoardIdentity &board);
// The document save writes, up to its items: the format and version, when it was saved (UTC),
// the board and the plug-in; the caller appends "items" and "notSaved" in that order.
nlohmann::ordered_json NewProfileDocument(const BoardIdentity &board, const std::string &saved,
                                          const std::string &pluginVersion, size_t pluginItems);

}  // namespace tools
