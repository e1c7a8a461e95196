// Item settings in their profile roles: read, written and compared as a transaction does, worded
// for people, and a profile's changes put in the order their dependencies ask for.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tools/brellis-host/items/item_text.h"
#include "tools/brellis-host/items/plugin_host.h"
#include "tools/brellis-host/profiles/profile_items.h"

namespace tools {

// An item's setting as the host sees it, in the item's role.
struct Setting {
  uint32_t value = 0;                                   // a value item
  std::vector<std::pair<uint32_t, uint32_t>> subItems;  // sub-item id, value
  std::vector<uint32_t> cores;                          // a ratio per core
  std::vector<SubItem> subItemInfo;  // the sub-items' ranges, as the item described them
};

// Reads the item in its role. False when an answer was not a success (`why` says which);
// `result`, when given, receives the last answer's result code.
bool ReadSetting(const PluginHost &plugin, const HostItem &item, const ProfileRule &rule,
                 Setting &out, std::string &why, int32_t *result = nullptr);

// Writes the setting in the item's role (a per-core ratio: every core staged, then all cores
// written together). False when an answer was not a success; `answer`, when given, receives
// the last SetItem's answer.
bool WriteSetting(const PluginHost &plugin, const HostItem &item, const ProfileRule &rule,
                  const Setting &target, std::string &why, ItemStatus *answer = nullptr);
// Whether what the item reads holds what was written (for sub-items, the ones written).
bool Holds(const ProfileRule &rule, const Setting &written, const Setting &read);
// "1200 mV", "offset -75 mV, target none", "core 0 x52, core 1 x52".
std::string SettingTerms(const HostItem &item, const ProfileRule &rule, const Setting &s);
// The setting as JSON: a number, a list of {"subId", "value"}, or a ratio per core.
nlohmann::json SettingJson(const Setting &s, const ProfileRule &rule);

// One item to change: what it holds now and what it is to hold.
struct Change {
  const HostItem *item;
  const ProfileRule *rule;
  Setting before, after;
};

// The parts of `after` that differ from `before`, as a person reads them: "x52 → x48",
// "offset: +0 mV → -75 mV", one line each.
std::vector<std::string> DescribeChange(const PluginHost &plugin, const Change &change);
nlohmann::json ChangeJson(const PluginHost &plugin, const Change &change);

// Selectors first, then the items in registration order, then the items whose write cannot
// be undone whole.
void OrderChanges(const PluginHost &plugin, std::vector<Change> &changes);

// The writes in order, one line each ("1. Fast Boot (10080003): Disabled → Auto, with
// OPERATION_SAVE").
void PrintPlan(const PluginHost &plugin, const std::vector<Change> &changes);
nlohmann::json PlanJson(const PluginHost &plugin, const std::vector<Change> &changes);

}  // namespace tools
