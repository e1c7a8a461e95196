#include "tools/brellis-host/profiles/profile_commands.h"

#include <unistd.h>

#include <cstdio>

#include "sim/shown_text.h"
#include "tools/brellis-host/items/item_output.h"
#include "tools/brellis-host/items/item_setting.h"
#include "tools/brellis-host/items/item_text.h"
#include "tools/brellis-host/items/value_terms.h"
#include "tools/brellis-host/profiles/profile_file.h"
#include "tools/brellis-host/transaction/settings_transaction.h"
#include "tools/shared/atomic_file.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/flash_library.h"
#include "tools/shared/json_output.h"
#include "tools/shared/utc_time.h"

#ifndef BOARD_TOOLS_VERSION
#define BOARD_TOOLS_VERSION "unknown"
#endif

namespace tools {
namespace {

using ordered_json = nlohmann::ordered_json;

// A fingerprint of which items the plug-in registered on this board (ids and names): boards
// the plug-in treats differently register different items.
std::string ItemSetFingerprint(const PluginHost &plugin) {
  uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
  auto mix = [&](uint8_t byte) { hash = (hash ^ byte) * 0x100000001B3ull; };
  for (const HostItem &item : plugin.Items()) {
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(item.info.id >> shift));
    for (const char *c = item.info.name; c && *c; ++c) mix(static_cast<uint8_t>(*c));
    mix(0);
  }
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(hash));
  return text;
}

BoardIdentity IdentityOf(const PluginHost &plugin) {
  BoardIdentity b;
  // The board and firmware the flash library is built for; a build without it leaves them out.
  try {
    FlashLibrary flash(DefaultFlashLibraryPath());
    b.name = FlashLibrary::Text(flash.model, 20);
    b.firmwareVersion =
        FlashLibrary::Text(flash.majorVersion, 4) + "." + FlashLibrary::Text(flash.minorVersion, 4);
    b.firmwareDate = FlashLibrary::Text(flash.date, 12);
  } catch (const FileError &) {
  }
  if (const HostItem *p = plugin.Find(kPerformanceCoreSelect)) b.performanceCores = p->info.count;
  if (const HostItem *e = plugin.Find(kEfficientCoreSelect)) b.efficientCores = e->info.count;
  b.itemSet = ItemSetFingerprint(plugin);
  return b;
}

// Why the profile is not this board's, or empty.
std::string IdentityMismatch(const BoardIdentity &file, const BoardIdentity &here) {
  auto differs = [](const char *field, const std::string &there, const std::string &now) {
    return "board." + std::string(field) + " is " +
           (there.empty() ? "not given" : "\"" + there + "\"") + " in the profile but " +
           (now.empty() ? "unknown" : "\"" + now + "\"") + " on this board";
  };
  if (!file.name.empty() && !here.name.empty() && file.name != here.name)
    return differs("name", file.name, here.name);
  if (!file.firmwareVersion.empty() && !here.firmwareVersion.empty() &&
      file.firmwareVersion != here.firmwareVersion)
    return differs("firmwareVersion", file.firmwareVersion, here.firmwareVersion);
  if (!file.firmwareDate.empty() && !here.firmwareDate.empty() &&
      file.firmwareDate != here.firmwareDate)
    return differs("firmwareDate", file.firmwareDate, here.firmwareDate);
  if (file.performanceCores != here.performanceCores)
    return differs("performanceCores", std::to_string(file.performanceCores),
                   std::to_string(here.performanceCores));
  if (file.efficientCores != here.efficientCores)
    return differs("efficientCores", std::to_string(file.efficientCores),
                   std::to_string(here.efficientCores));
  if (file.itemSet != here.itemSet)
    return differs("itemSet", file.itemSet, here.itemSet) + " (the plug-in registers other items)";
  return "";
}

void AddResult(ordered_json &entry, int32_t result) {
  entry["result"] = Hex32(static_cast<uint32_t>(result));
  entry["resultName"] = ResultName(result);
}

// The value with its meaning, where it has one other than the number itself.
void AddValue(ordered_json &entry, const ItemDescriptor &d, uint32_t value) {
  entry["value"] = value;
  const std::string terms = ValueTerms(d, value);
  if (terms != std::to_string(value)) entry["meaning"] = terms;
}

ordered_json SaveDocument(const PluginHost &plugin, size_t &saved, size_t &notSaved) {
  ordered_json doc = NewProfileDocument(IdentityOf(plugin), UtcNow(), BOARD_TOOLS_VERSION,
                                        plugin.Items().size());
  ordered_json items = ordered_json::array(), skipped = ordered_json::array();
  for (const HostItem &item : plugin.Items()) {
    if (!item.info.name || (item.info.flags & ITEM_FLAG_READING)) continue;
    const ProfileRule &rule = ProfileRuleOf(item.info.id);
    if (rule.role == ProfileRole::Ignored) continue;
    ordered_json entry;
    entry["id"] = Hex32(item.info.id);
    entry["name"] = item.Name();
    if (rule.role == ProfileRole::NotSaved) {
      entry["reason"] = rule.reason;
      if (IsDataBlockItem(item.info)) {
        std::vector<uint32_t> block;
        const ItemStatus s = item.Get(&block);
        while (!block.empty() && block.back() == 0) block.pop_back();
        ordered_json words = ordered_json::array();
        for (uint32_t w : block) words.push_back(Hex32(w));
        entry["data"] = words;
        AddResult(entry, s.result);
      }
      skipped.push_back(entry);
      continue;
    }
    Setting setting;
    std::string why;
    int32_t result = RESULT_NO_ANSWER;
    if (!ReadSetting(plugin, item, rule, setting, why, &result)) {
      entry["reason"] = "it cannot be read back: " + why;
      AddResult(entry, result);
      skipped.push_back(entry);
      continue;
    }
    switch (rule.role) {
      case ProfileRole::Value:
        AddValue(entry, item.info, setting.value);
        break;
      case ProfileRole::SubItems: {
        ordered_json list = ordered_json::array();
        for (const SubItem &sub : setting.subItemInfo) {
          ordered_json s;
          s["subId"] = sub.subId;
          s["name"] = SubItemName(sub.subId);
          s["value"] = sub.value;
          const std::string terms = SubItemTerms(sub);
          if (terms != std::to_string(sub.value)) s["meaning"] = terms;
          list.push_back(s);
        }
        entry["subItems"] = list;
        break;
      }
      case ProfileRole::PerCore: {
        ordered_json list = ordered_json::array();
        for (size_t core = 0; core < setting.cores.size(); ++core) {
          ordered_json c;
          c["core"] = core;
          AddValue(c, item.info, setting.cores[core]);
          list.push_back(c);
        }
        entry["cores"] = list;
        break;
      }
      default:
        break;
    }
    AddResult(entry, result);
    items.push_back(entry);
  }
  saved = items.size();
  notSaved = skipped.size();
  doc["items"] = items;
  doc["notSaved"] = skipped;
  return doc;
}

void WriteWhole(const std::string &path, const std::string &text) {
  WriteFileAtomically(path, text, "the profile");
}

[[noreturn]] void Refuse(const Profile &p, const std::string &at, const std::string &what) {
  throw FileError("the profile " + p.path + " cannot be applied: " + at + ": " + what);
}

// A value of the file resolved against the item; its refusal names the place in the file.
uint32_t Resolve(const Profile &p, const ProfileValue &v, const ItemDescriptor &d,
                 const SubItem *sub) {
  uint32_t value = 0;
  if (v.number) {
    value = *v.number;
  } else {
    try {
      value = sub ? SubItemValueInTerms(*sub, v.text) : ValueInTerms(d, v.text);
    } catch (const UsageError &e) {
      std::string why = e.what();
      if (why.rfind("VALUE: ", 0) == 0) why = why.substr(7);
      Refuse(p, v.at, why);
    }
  }
  // The checks of set: a profile has no --force, so anything set would refuse is refused.
  const ValueRefusal refusal =
      sub ? CheckSubItems({*sub}, {{sub->subId, value}}) : CheckValue(d, value);
  const std::string why = refusal.why;
  if (!why.empty()) Refuse(p, v.at, why);
  return value;
}

struct ProfilePlan {
  std::vector<Change> changes;
  std::vector<std::string> skipped;  // items not on this board, under --force-board
  std::string unreadable;            // an item whose value before could not be read
};

// Every check before anything is written: the board, the ids, the values.
ProfilePlan PlanProfile(const PluginHost &plugin, const Profile &profile, bool forceBoard) {
  ProfilePlan plan;
  const std::string mismatch = IdentityMismatch(profile.board, IdentityOf(plugin));
  if (!mismatch.empty() && !forceBoard)
    throw FileError("the profile " + profile.path + " is of another board: " + mismatch +
                    "; --force-board applies it all the same");
  for (const ProfileItem &entry : profile.items) {
    const HostItem *item = plugin.Find(entry.id);
    if (!item) {
      if (!forceBoard)
        Refuse(profile, entry.at + ".id",
               "item " + ItemIdText(entry.id) + " is not registered on this board");
      plan.skipped.push_back(ItemIdText(entry.id) + (entry.name.empty() ? "" : " " + entry.name));
      continue;
    }
    const ProfileRule &rule = ProfileRuleOf(entry.id);
    const bool reading = item->info.flags & ITEM_FLAG_READING;
    if (reading || rule.role == ProfileRole::Ignored || rule.role == ProfileRole::NotSaved)
      Refuse(profile, entry.at + ".id",
             ItemIdText(entry.id) + " " + item->Name() + " is not a setting a profile applies" +
                 (rule.role == ProfileRole::NotSaved ? std::string(": ") + rule.reason : ""));
    const char *wanted = rule.role == ProfileRole::Value      ? "value"
                         : rule.role == ProfileRole::SubItems ? "subItems"
                                                              : "cores";
    const bool given = entry.kind == wanted;
    if (!given)
      Refuse(profile, entry.at,
             std::string("expected \"") + wanted + "\" for " + item->Name() +
                 (rule.role == ProfileRole::SubItems  ? " (a list of {\"subId\", \"value\"})"
                  : rule.role == ProfileRole::PerCore ? " (a list of {\"core\", \"value\"})"
                                                      : ""));
    Change change{item, &rule, {}, {}};
    std::string why;
    if (!ReadSetting(plugin, *item, rule, change.before, why)) {
      plan.unreadable = std::string(item->Name()) + " (" + ItemIdText(entry.id) + "): " + why;
      return plan;
    }
    change.after = change.before;
    if (entry.value) change.after.value = Resolve(profile, *entry.value, item->info, nullptr);
    for (const auto &[subId, v] : entry.subItems) {
      const SubItem *sub = nullptr;
      for (const SubItem &s : change.before.subItemInfo)
        if (s.subId == subId) sub = &s;
      if (!sub) Refuse(profile, v.at, "the item has no sub-item " + std::to_string(subId));
      const uint32_t value = Resolve(profile, v, item->info, sub);
      for (auto &pair : change.after.subItems)
        if (pair.first == subId) pair.second = value;
    }
    for (const auto &[core, v] : entry.cores) {
      if (core >= change.before.cores.size() && forceBoard) {
        plan.skipped.push_back(ItemIdText(entry.id) + " " + item->Name() + " core " +
                               std::to_string(core));
        continue;
      }
      if (core >= change.before.cores.size())
        Refuse(profile, v.at,
               "this board has " + std::to_string(change.before.cores.size()) +
                   " cores for this item (0.." + std::to_string(change.before.cores.size() - 1) +
                   ")");
      change.after.cores[core] = Resolve(profile, v, item->info, nullptr);
    }
    if (change.after.value != change.before.value ||
        change.after.subItems != change.before.subItems ||
        change.after.cores != change.before.cores)
      plan.changes.push_back(std::move(change));
  }
  OrderChanges(plugin, plan.changes);
  return plan;
}

// --force-board also overrides the profile's board check, with every driver.
HostOptions WithForceBoard(const HostOptions &options) {
  HostOptions run = options;
  if (!run.driver.Is(DriverKind::Linux))
    std::erase(run.driver.linuxOptionsGiven, std::string("--force-board"));
  return run;
}

}  // namespace

int SaveProfile(const HostOptions &options, const std::string &path) {
  RequireWritableFile(path, "the profile");
  return RunWithPlugin(options, [&](const PluginHost &plugin, nlohmann::json &document) {
    size_t saved = 0, notSaved = 0;
    WriteWhole(path, JsonText(SaveDocument(plugin, saved, notSaved), 2) + "\n");
    if (options.json)
      document = {{"file", path}, {"saved", saved}, {"notSaved", notSaved}};
    else
      std::printf("saved %zu items to %s (%zu listed as not saved, with the reason)\n", saved,
                  sim::ShownText(path).c_str(), notSaved);
    return kExitSuccess;
  });
}

int DiffProfile(const HostOptions &options, const std::string &path) {
  const Profile profile = ReadProfile(path);
  return RunWithPlugin(
      WithForceBoard(options), [&](const PluginHost &plugin, nlohmann::json &document) {
        const ProfilePlan plan = PlanProfile(plugin, profile, options.driver.forceBoard);
        if (!plan.unreadable.empty()) {
          std::fprintf(stderr, "cannot compare: %s\n", plan.unreadable.c_str());
          return kExitRefused;
        }
        if (options.json) {
          nlohmann::json list = nlohmann::json::array();
          for (const Change &c : plan.changes) list.push_back(ChangeJson(plugin, c));
          document = {{"file", path}, {"differences", list}, {"skipped", plan.skipped}};
        } else {
          for (const std::string &s : plan.skipped)
            std::printf("not on this board, skipped: %s\n", s.c_str());
          for (const Change &c : plan.changes)
            for (const std::string &line : DescribeChange(plugin, c))
              std::printf("%s\n", line.c_str());
        }
        return plan.changes.empty() ? kExitSuccess : kExitRefused;
      });
}

int ApplyProfile(const HostOptions &options, const std::string &path, bool dryRun) {
  const Profile profile = ReadProfile(path);
  // The Linux driver writes the real board only when asked to.
  const bool linuxDryRun = options.driver.DryRun();
  return RunWithPlugin(WithForceBoard(options), [&](const PluginHost &plugin,
                                                    nlohmann::json &document) {
    const ProfilePlan plan = PlanProfile(plugin, profile, options.driver.forceBoard);
    if (!plan.unreadable.empty()) {
      std::fprintf(stderr, "nothing written: the value before the apply cannot be read of %s\n",
                   plan.unreadable.c_str());
      return kExitRefused;
    }
    if (!options.json)
      for (const std::string &s : plan.skipped)
        std::printf("not on this board, skipped: %s\n", s.c_str());
    if (plan.changes.empty()) {
      if (options.json)
        document = {{"file", path},
                    {"plan", nlohmann::json::array()},
                    {"applied", true},
                    {"skipped", plan.skipped}};
      else
        std::printf("nothing to change: the board holds every setting of %s\n",
                    sim::ShownText(path).c_str());
      return kExitSuccess;
    }
    if (dryRun || linuxDryRun) {
      if (options.json) {
        document = {{"file", path},
                    {"plan", PlanJson(plugin, plan.changes)},
                    {"applied", false},
                    {"dryRun", true},
                    {"skipped", plan.skipped}};
      } else {
        std::printf(
            "dry run%s: apply would write, in this order:\n",
            linuxDryRun && !dryRun ? " (the linux driver writes only with --allow-writes)" : "");
        PrintPlan(plugin, plan.changes);
      }
      return kExitSuccess;
    }
    if (!options.json) PrintPlan(plugin, plan.changes);
    const int status = RunTransaction(plugin, plan.changes, options.json, document);
    if (options.json) {
      document["file"] = path;
      document["skipped"] = plan.skipped;
    }
    return status;
  });
}

}  // namespace tools
