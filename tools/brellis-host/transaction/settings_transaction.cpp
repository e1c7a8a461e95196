/*
 * Reads, writes, compares and describes one item's setting, with the role in its ProfileRule
 * choosing the form: one value, a list of sub-item pairs, or one value for each core. ReadSetting
 * and WriteSetting share StartWalk for the per-core form, which works through a second item that
 * selects the core, and they put the selection back afterwards. Holds compares what was written
 * with what was read. The rest presents a setting or a Change, or orders a set of changes, and
 * expects before and after to be in the same role's form.
 */
#include "tools/brellis-host/transaction/settings_transaction.h"

#include <algorithm>
#include <cstdio>

#include "tools/brellis-host/items/item_output.h"
#include "tools/brellis-host/items/item_setting.h"
#include "tools/brellis-host/items/value_terms.h"
#include "tools/shared/json_output.h"

namespace tools {
namespace {

constexpr size_t kMaxCores = 8;  // the staging arrays of the ratio items

// With both bits the names are joined by a bar: OPERATION_SAVE|OPERATION_APPLY.
std::string OperationText(uint32_t operation) {
  std::string text;
  if (operation & OPERATION_SAVE) text = "OPERATION_SAVE";
  if (operation & OPERATION_APPLY) text += std::string(text.empty() ? "" : "|") + "OPERATION_APPLY";
  return text.empty() ? "no operation bit" : text;
}

// The core select item of a ratio, the number of cores it addresses and the core it
// addressed before (put back after every walk over the cores).
struct CoreWalk {
  const HostItem *select = nullptr;
  uint32_t cores = 0, selected = 0;
};

bool StartWalk(const PluginHost &plugin, const ProfileRule &rule, CoreWalk &walk,
               std::string &why) {
  walk.select = plugin.Find(rule.selectItem);
  if (!walk.select) {
    why = "its core select item is not registered";
    return false;
  }
  ItemStatus s = walk.select->Get();
  // Remembered for the end of the walk; 0 stands in when the select item cannot be read.
  walk.selected = ResultSucceeded(s.result) ? s.value : 0;
  // Capped by the staging arrays: a count of 12 gives 8 cores, a count of 6 gives 6.
  walk.cores = std::min<uint32_t>(walk.select->info.count, kMaxCores);
  return true;
}

// Fills why only on failure and leaves it untouched on success.
bool Succeeded(const ItemStatus &s, const char *what, std::string &why) {
  if (ResultSucceeded(s.result)) return true;
  why = std::string(what) + " answered " + ResultText(s.result);
  return false;
}

}  // namespace

bool WriteSetting(const PluginHost &plugin, const HostItem &item, const ProfileRule &rule,
                  const Setting &target, std::string &why, ItemStatus *answer) {
  ItemStatus ignored{};
  // Bound to a local when the caller wants no answer, so the cases need no null check. After a
  // per-core walk it holds the last answer of the item itself, not of the select item.
  ItemStatus &last = answer ? *answer : ignored;
  switch (rule.role) {
    case ProfileRole::Value:
      last = item.Set(target.value, rule.operation);
      return Succeeded(last, "SetItem", why);
    case ProfileRole::SubItems: {
      last = item.SetBlock(SubItemBlock(target.subItems), rule.operation);
      return Succeeded(last, "SetItem", why);
    }
    case ProfileRole::PerCore: {
      CoreWalk walk;
      if (!StartWalk(plugin, rule, walk, why)) return false;
      // Each core's ratio is staged, then one SetItem for all cores writes them together.
      // Every core is staged, changed or not, so that what the processor takes as the
      // highest ratio is the highest of the cores both here and in a rollback.
      bool ok = true;
      // A refusal ends the loop through ok rather than a return, so the selection is still put
      // back below. A target with fewer cores stages just those it has.
      for (uint32_t core = 0; core < walk.cores && core < target.cores.size() && ok; ++core) {
        walk.select->Set(core, 0);
        last = item.Set(target.cores[core], rule.operation);
        ok = Succeeded(last, "SetItem (staging)", why);
      }
      // An empty target sends nothing here and counts as written. The value that goes with the
      // all-cores call is the first core's.
      if (ok && !target.cores.empty()) {
        walk.select->Set(kAllCores, 0);
        last = item.Set(target.cores[0], rule.operation);
        ok = Succeeded(last, "SetItem (all cores)", why);
      }
      walk.select->Set(walk.selected, 0);
      return ok;
    }
    default:
      why = "the item is not one a profile sets";
      return false;
  }
}

bool Holds(const ProfileRule &rule, const Setting &written, const Setting &read) {
  switch (rule.role) {
    case ProfileRole::Value:
      return written.value == read.value;
    case ProfileRole::SubItems:
      // Every written pair must be in the list read back; further sub-items there do not matter.
      // Writing only sub-item 0 is confirmed by a list of 0, 1 and 2 that has the same value at 0.
      for (const auto &pair : written.subItems)
        if (std::find(read.subItems.begin(), read.subItems.end(), pair) == read.subItems.end())
          return false;
      return true;
    case ProfileRole::PerCore:
      // Compared whole, so a different number of cores is a mismatch too.
      return written.cores == read.cores;
    default:
      return false;
  }
}

std::string SettingTerms(const HostItem &item, const ProfileRule &rule, const Setting &s) {
  std::string text;
  switch (rule.role) {
    case ProfileRole::Value:
      return ValueTerms(item.info, s.value);
    case ProfileRole::SubItems:
      for (const auto &[subId, value] : s.subItems) {
        // Zeros stand in for a sub-item without info. Where there is info it supplies the terms,
        // and the setting's own value replaces the one in it.
        SubItem sub{subId, value, 0, 0, 0, 0, 0};
        for (const SubItem &info : s.subItemInfo)
          if (info.subId == subId) sub = info, sub.value = value;
        text += (text.empty() ? "" : ", ") + SubItemName(subId) + " " + SubItemTerms(sub);
      }
      return text;
    case ProfileRole::PerCore:
      for (size_t core = 0; core < s.cores.size(); ++core)
        text += (text.empty() ? "" : ", ") + std::string("core ") + std::to_string(core) + " " +
                ValueTerms(item.info, s.cores[core]);
      return text;
    default:
      return "";
  }
}

nlohmann::json SettingJson(const Setting &s, const ProfileRule &rule) {
  switch (rule.role) {
    case ProfileRole::Value:
      return s.value;
    case ProfileRole::SubItems: {
      nlohmann::json pairs = nlohmann::json::array();
      for (const auto &[subId, value] : s.subItems)
        pairs.push_back({{"subId", subId}, {"value", value}});
      return pairs;
    }
    case ProfileRole::PerCore:
      return s.cores;
    default:
      return nullptr;
  }
}

bool ReadSetting(const PluginHost &plugin, const HostItem &item, const ProfileRule &rule,
                 Setting &out, std::string &why, int32_t *result) {
  // Cleared first, so nothing from an earlier read remains, even on failure.
  out = Setting{};
  int32_t ignored = 0;
  int32_t &answer = result ? *result : ignored;
  // Stands when no GetItem is made, as when the core select item is not registered.
  answer = RESULT_NO_ANSWER;
  switch (rule.role) {
    case ProfileRole::Value: {
      ItemStatus s = item.Get();
      // Stored before the result is checked, so after a false return it is not a reading.
      out.value = s.value;
      answer = s.result;
      return Succeeded(s, "GetItem", why);
    }
    case ProfileRole::SubItems: {
      std::vector<uint32_t> block;
      ItemStatus s = item.Get(&block);
      answer = s.result;
      if (!Succeeded(s, "GetItem", why)) return false;
      out.subItemInfo = ParseSubItems(block);
      for (const SubItem &sub : out.subItemInfo) out.subItems.emplace_back(sub.subId, sub.value);
      return true;
    }
    case ProfileRole::PerCore: {
      CoreWalk walk;
      if (!StartWalk(plugin, rule, walk, why)) return false;
      bool ok = true;
      for (uint32_t core = 0; core < walk.cores && ok; ++core) {
        walk.select->Set(core, 0);
        ItemStatus s = item.Get();
        answer = s.result;
        ok = Succeeded(s, "GetItem", why);
        // A failed read is pushed too: if core 2 fails, cores has three entries and the last means
        // nothing, so callers must go by the return value.
        out.cores.push_back(s.value);
      }
      walk.select->Set(walk.selected, 0);
      return ok;
    }
    default:
      why = "the item is not one a profile reads";
      return false;
  }
}

std::vector<std::string> DescribeChange(const PluginHost &, const Change &c) {
  std::vector<std::string> lines;
  const std::string name = c.item->Name();
  const char *arrow = " \u2192 ";
  switch (c.rule->role) {
    case ProfileRole::Value:
      lines.push_back(name + ": " + ValueTerms(c.item->info, c.before.value) + arrow +
                      ValueTerms(c.item->info, c.after.value));
      break;
    case ProfileRole::SubItems:
      for (const auto &[subId, value] : c.after.subItems) {
        // A sub-item the earlier list lacked counts as 0, so setting it to 0 gives no line.
        SubItem before{subId, 0, 0, 0, 0, 0, 0};
        for (const SubItem &info : c.before.subItemInfo)
          if (info.subId == subId) before = info;
        if (before.value == value) continue;
        // Copied for its terms, so both sides of the arrow are worded alike.
        SubItem after = before;
        after.value = value;
        lines.push_back(name + " " + SubItemName(subId) + ": " + SubItemTerms(before) + arrow +
                        SubItemTerms(after));
      }
      break;
    case ProfileRole::PerCore:
      // Bounded by both lists, since a walk that failed leaves fewer cores; cores that keep their
      // value give no line.
      for (size_t core = 0; core < c.after.cores.size() && core < c.before.cores.size(); ++core)
        if (c.before.cores[core] != c.after.cores[core])
          lines.push_back(name + " core " + std::to_string(core) + ": " +
                          ValueTerms(c.item->info, c.before.cores[core]) + arrow +
                          ValueTerms(c.item->info, c.after.cores[core]));
      break;
    default:
      break;
  }
  return lines;
}

nlohmann::json ChangeJson(const PluginHost &plugin, const Change &c) {
  return {{"id", Hex32(c.item->info.id)},
          {"name", c.item->Name()},
          {"before", SettingJson(c.before, *c.rule)},
          {"after", SettingJson(c.after, *c.rule)},
          {"text", DescribeChange(plugin, c)},
          {"operation", Hex32(c.rule->operation)}};
}

// Sorts by stage, then by the item's place in the plug-in's list: {0, 9} comes before {1, 2}, and
// that before {2, 0}. Selectors go first, and changes with a side effect last, since a rollback
// cannot undo those.
void OrderChanges(const PluginHost &plugin, std::vector<Change> &changes) {
  auto rank = [&](const Change &c) {
    size_t index = 0;
    // Compared by address, so a Change must point into this plug-in's own list; for any other item
    // the index runs to the list's size and puts it behind the rest of its stage.
    const auto &items = plugin.Items();
    while (index < items.size() && &items[index] != c.item) ++index;
    // An empty string means no side effect; the pointer itself must not be null.
    const int stage = c.rule->selector ? 0 : *c.rule->sideEffect ? 2 : 1;
    return std::pair{stage, index};
  };
  std::stable_sort(changes.begin(), changes.end(),
                   [&](const Change &a, const Change &b) { return rank(a) < rank(b); });
}

// Expects the changes already ordered: the numbers printed are positions in the list, and the
// words about being written last hold only after OrderChanges.
void PrintPlan(const PluginHost &plugin, const std::vector<Change> &changes) {
  size_t n = 0;
  for (const Change &c : changes) {
    std::printf("%zu. %s, with %s\n", ++n, ItemWording(*c.item).c_str(),
                OperationText(c.rule->operation).c_str());
    for (const std::string &line : DescribeChange(plugin, c)) std::printf("   %s\n", line.c_str());
    if (*c.rule->sideEffect)
      std::printf("   also: %s, which no rollback undoes (so it is written last)\n",
                  c.rule->sideEffect);
  }
}

nlohmann::json PlanJson(const PluginHost &plugin, const std::vector<Change> &changes) {
  nlohmann::json plan = nlohmann::json::array();
  for (const Change &c : changes) {
    nlohmann::json entry = ChangeJson(plugin, c);
    // The key is there only when the change has a side effect, so its absence means none.
    if (*c.rule->sideEffect) entry["sideEffect"] = c.rule->sideEffect;
    plan.push_back(entry);
  }
  return plan;
}

}  // namespace tools
