/*
 * Saves an item set's settings as a JSON profile, compares profiles with each other or with the
 * board, and applies one. Saving walks the plug-in's items once and sorts them into kept and not
 * saved. Comparing with the board and applying share PlanProfile, which checks every entry and
 * reads the current settings before anything is written, so both see the same changes. Applying
 * then writes a backup where a path for it is known, and hands the plan to the transaction engine.
 * A plan's `unreadable` text must be looked at before its changes.
 */
#include "tools/brellis-host/profiles/profile_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "json_fields/shown_text.h"
#include "tools/brellis-host/items/item_output.h"
#include "tools/brellis-host/items/item_setting.h"
#include "tools/brellis-host/items/item_text.h"
#include "tools/brellis-host/items/value_terms.h"
#include "tools/brellis-host/profiles/profile_file.h"
#include "tools/brellis-host/transaction/settings_transaction.h"
#include "tools/brellis-host/transaction/transaction_engine.h"
#include "tools/shared/atomic_file.h"
#include "tools/shared/board_state.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/flash_library.h"
#include "tools/shared/json_output.h"
#include "tools/shared/number_parser.h"
#include "tools/shared/utc_time.h"

#ifndef BOARD_TOOLS_VERSION
// Saved profiles carry this text as the tool's version when the build defines none.
#define BOARD_TOOLS_VERSION "unknown"
#endif

namespace tools {
namespace {

using ordered_json = nlohmann::ordered_json;

// A fingerprint of which items the plug-in registered on this board (ids and names): boards
// the plug-in treats differently register different items.
std::string ItemSetFingerprint(const PluginHost &plugin) {
  // Items are hashed in the order the plug-in registered them, so the same items in another order
  // give another fingerprint.
  uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
  auto mix = [&](uint8_t byte) { hash = (hash ^ byte) * 0x100000001B3ull; };
  for (const HostItem &item : plugin.Items()) {
    // Bytes are taken from the low end by shifting, so the result does not depend on the machine's
    // byte order: 0x10080003 goes in as 03, 00, 08, 10.
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(item.info.id >> shift));
    for (const char *c = item.info.name; c && *c; ++c) mix(static_cast<uint8_t>(*c));
    // The zero marks where a name ends and the next id begins. An item without a name contributes
    // its id and this zero.
    mix(0);
  }
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(hash));
  return text;
}

// A fingerprint of how the registered items read a value: their ranges and option texts.
std::string ItemRangesFingerprint(const PluginHost &plugin) {
  uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
  auto mix = [&](uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8)
      hash = (hash ^ static_cast<uint8_t>(word >> shift)) * 0x100000001B3ull;
  };
  for (const HostItem &item : plugin.Items()) {
    const ItemDescriptor &d = item.info;
    // Adding, dropping or reordering a word here changes every fingerprint. Profiles saved earlier
    // would then count as coming from a board that reads values differently, and PlanProfile would
    // go by their meanings.
    for (uint32_t word : {d.id, d.minimum, d.step, d.count, d.lowLimit, d.highLimit}) mix(word);
    // The option texts are hashed as ValueTerms words them, so a change of wording there changes
    // the fingerprint too.
    for (uint32_t option = 0; d.options && option < d.count; ++option)
      for (const char c : ValueTerms(d, option)) mix(static_cast<uint8_t>(c));
  }
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(hash));
  return text;
}

BoardIdentity IdentityOf(const PluginHost &plugin) {
  BoardIdentity b;
  // The board and firmware the flash library is built for; a build without it leaves them out.
  try {
    // A FileError leaves the fields not yet filled empty, and IdentityMismatch passes over a name,
    // version or date that either side lacks.
    FlashLibrary flash(DefaultFlashLibraryPath());
    b.name = FlashLibrary::Text(flash.model, 20);
    b.firmwareVersion =
        FlashLibrary::Text(flash.majorVersion, 4) + "." + FlashLibrary::Text(flash.minorVersion, 4);
    b.firmwareDate = FlashLibrary::Text(flash.date, 12);
  } catch (const FileError &) {
  }
  // The number of cores is taken from the count of the item that selects one; if that item is not
  // registered, the field keeps its default.
  if (const HostItem *p = plugin.Find(kPerformanceCoreSelect)) b.performanceCores = p->info.count;
  if (const HostItem *e = plugin.Find(kEfficientCoreSelect)) b.efficientCores = e->info.count;
  b.itemSet = ItemSetFingerprint(plugin);
  b.itemRanges = ItemRangesFingerprint(plugin);
  return b;
}

// Why the profile is not this board's, or empty.
std::string IdentityMismatch(const BoardIdentity &file, const BoardIdentity &here) {
  auto differs = [](const char *field, const std::string &there, const std::string &now) {
    return "board." + std::string(field) + " is " +
           (there.empty() ? "not given" : "\"" + there + "\"") + " in the profile but " +
           (now.empty() ? "unknown" : "\"" + now + "\"") + " on this board";
  };
  // The three descriptive fields are compared only when both sides have them, so a profile saved
  // without the flash library can still be applied. Only the first difference found is reported.
  if (!file.name.empty() && !here.name.empty() && file.name != here.name)
    return differs("name", file.name, here.name);
  if (!file.firmwareVersion.empty() && !here.firmwareVersion.empty() &&
      file.firmwareVersion != here.firmwareVersion)
    return differs("firmwareVersion", file.firmwareVersion, here.firmwareVersion);
  if (!file.firmwareDate.empty() && !here.firmwareDate.empty() &&
      file.firmwareDate != here.firmwareDate)
    return differs("firmwareDate", file.firmwareDate, here.firmwareDate);
  // Unlike the texts above, the core counts and the item set are compared even when a side has
  // none. A difference in itemRanges is no mismatch: PlanProfile handles it by converting values
  // through their meaning.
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
  // Leaving the meaning out is harmless when the file is read again, since ByMeaning takes a value
  // without one as it stands.
  if (terms != std::to_string(value)) entry["meaning"] = terms;
}

// A setting the profile cannot keep, with why (and a fan switch's data words).
ordered_json NotSavedEntry(const HostItem &item, const ProfileRule &rule, ordered_json entry) {
  entry["reason"] = rule.reason;
  if (IsDataBlockItem(item.info)) {
    std::vector<uint32_t> block;
    const ItemStatus s = item.Get(&block);
    while (!block.empty() && block.back() == 0) block.pop_back();
    // Zero words at the end have been dropped by now, so a block of 1, 0, 3, 0, 0 is listed as
    // three words. A failed read gives an empty list, and the result added below tells the two
    // cases apart.
    ordered_json words = ordered_json::array();
    for (uint32_t w : block) words.push_back(Hex32(w));
    entry["data"] = words;
    AddResult(entry, s.result);
  }
  return entry;
}

// The setting in its role: a value, a sub-item list or a ratio per core.
void AddSetting(ordered_json &entry, const HostItem &item, const ProfileRule &rule,
                const Setting &setting) {
  ordered_json list = ordered_json::array();
  // SaveDocument has already dealt with the Ignored and NotSaved roles, so a setting that arrives
  // here was read back successfully.
  switch (rule.role) {
    case ProfileRole::Value:
      AddValue(entry, item.info, setting.value);
      return;
    case ProfileRole::SubItems:
      for (const SubItem &sub : setting.subItemInfo) {
        ordered_json s;
        s["subId"] = sub.subId;
        s["name"] = SubItemName(sub.subId);
        s["value"] = sub.value;
        // A sub-item brings its own scale, so its meaning comes from SubItemTerms and not from the
        // item's descriptor as in AddValue.
        const std::string terms = SubItemTerms(sub);
        if (terms != std::to_string(sub.value)) s["meaning"] = terms;
        list.push_back(s);
      }
      entry["subItems"] = list;
      return;
    case ProfileRole::PerCore:
      for (size_t core = 0; core < setting.cores.size(); ++core) {
        ordered_json c;
        c["core"] = core;
        AddValue(c, item.info, setting.cores[core]);
        list.push_back(c);
      }
      entry["cores"] = list;
      return;
    default:
      return;
  }
}

// Which items a profile keeps (all, when `only` is empty), and the comments of the profile it
// replaces, which a new save keeps.
struct SaveScope {
  std::set<uint32_t> only;
  // SaveBackup leaves this empty, so a backup carries no comments over.
  std::optional<Profile> previous;
};

ordered_json SaveDocument(const PluginHost &plugin, const SaveScope &scope, size_t &saved,
                          size_t &notSaved) {
  ordered_json doc = NewProfileDocument(IdentityOf(plugin), UtcNow(), BOARD_TOOLS_VERSION,
                                        plugin.Items().size());
  if (scope.previous && !scope.previous->comment.empty()) doc["comment"] = scope.previous->comment;
  ordered_json items = ordered_json::array(), skipped = ordered_json::array();
  for (const HostItem &item : plugin.Items()) {
    // Entries without a name and plain readings hold nothing that could be set again, so they
    // appear in neither list.
    if (!item.info.name || (item.info.flags & ITEM_FLAG_READING)) continue;
    // From here on, an item that is in scope and not Ignored ends up in exactly one of the two
    // lists, so the file accounts for it either way.
    if (!scope.only.empty() && !scope.only.count(item.info.id)) continue;
    const ProfileRule &rule = ProfileRuleOf(item.info.id);
    if (rule.role == ProfileRole::Ignored) continue;
    ordered_json entry;
    entry["id"] = Hex32(item.info.id);
    entry["name"] = item.Name();
    // The comment is looked up before the role is decided, so an entry that lands in the notSaved
    // list keeps its comment as well.
    if (scope.previous)
      for (const ProfileItem &kept : scope.previous->items)
        if (kept.id == item.info.id && !kept.comment.empty()) entry["comment"] = kept.comment;
    if (rule.role == ProfileRole::NotSaved) {
      skipped.push_back(NotSavedEntry(item, rule, entry));
      continue;
    }
    Setting setting;
    std::string why;
    // This result is what the entry reports if the read fails before a result is filled in.
    int32_t result = RESULT_NO_ANSWER;
    // One item that cannot be read does not end the save; it is listed with the reason and the
    // loop goes on.
    if (!ReadSetting(plugin, item, rule, setting, why, &result)) {
      entry["reason"] = "it cannot be read back: " + why;
      AddResult(entry, result);
      skipped.push_back(entry);
      continue;
    }
    AddSetting(entry, item, rule, setting);
    AddResult(entry, result);
    items.push_back(entry);
  }
  saved = items.size();
  notSaved = skipped.size();
  doc["items"] = items;
  doc["notSaved"] = skipped;
  return doc;
}

// --items: item ids, and groups as their two hexadecimal digits ("03": every item of group
// 0x03); each must name a registered item.
std::set<uint32_t> ItemsNamed(const PluginHost &plugin, const std::vector<std::string> &names) {
  // An empty list of names gives an empty set, which SaveScope takes to mean all items.
  std::set<uint32_t> ids;
  for (const std::string &name : names) {
    // Two hexadecimal digits always mean a group and are never tried as an id. "10" selects the
    // items whose top byte is 0x10, for instance 10080003.
    if (name.size() == 2 && std::isxdigit(static_cast<unsigned char>(name[0])) &&
        std::isxdigit(static_cast<unsigned char>(name[1]))) {
      const uint32_t group = static_cast<uint32_t>(std::stoul(name, nullptr, 16));
      const size_t before = ids.size();
      for (const HostItem &item : plugin.Items())
        if (item.info.id >> 24 == group) ids.insert(item.info.id);
      if (ids.size() == before) throw UsageError("--items: no registered item in group " + name);
      continue;
    }
    const uint32_t id = RequireItemId(name, "--items");
    if (!plugin.Find(id)) throw UsageError("--items: " + PluginHost::NoItem(id));
    ids.insert(id);
  }
  return ids;
}

// The profile a save replaces, for its comments: nothing when there is none, or it is not one.
std::optional<Profile> ReplacedProfile(const std::string &path) {
  // With the error code a missing path is an ordinary "no" instead of an exception. A pipe or a
  // device is not a regular file, so it is not read either.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  try {
    return ReadProfile(path);
  } catch (const FileError &) {
    // A file that does not read as a profile does not block the save: it is replaced, and no
    // comments are taken from it.
    return std::nullopt;
  }
}

void WriteWhole(const std::string &path, const std::string &text) {
  WriteFileAtomically(path, text, "the profile");
}

// Being noreturn, it lets callers go on as if the condition held: Resolve dereferences its
// optional right after the call. `at` is the place in the file that the message points to.
[[noreturn]] void Refuse(const Profile &p, const std::string &at, const std::string &what) {
  throw FileError("the profile " + p.path + " cannot be applied: " + at + ": " + what);
}

// The text in the item's terms as its value, or nothing with why not.
std::optional<uint32_t> InTerms(const ItemDescriptor &d, const SubItem *sub,
                                const std::string &text, std::string &why) {
  // The parsers throw UsageError as if the text had come from the command line. Here it came from
  // a file, so the message is handed back and the caller refuses with the place in the profile.
  try {
    return sub ? SubItemValueInTerms(*sub, text) : ValueInTerms(d, text);
  } catch (const UsageError &e) {
    why = e.what();
    // The prefix "VALUE: " is seven characters long and names a command line argument, which a
    // profile does not have.
    if (why.rfind("VALUE: ", 0) == 0) why = why.substr(7);
    return std::nullopt;
  }
}

std::string TermsOf(const ItemDescriptor &d, const SubItem *sub, uint32_t value) {
  if (!sub) return ValueTerms(d, value);
  // SubItemTerms reads the value from the sub-item itself, so a copy is given the wanted value and
  // the caller's sub-item stays as it was read from the board.
  SubItem s = *sub;
  s.value = value;
  return SubItemTerms(s);
}

// How the plan reads the file's values: by their meaning where the profile was saved on a
// board that reads values otherwise, and the notes of each value so read.
struct MeaningCheck {
  // True also when the profile gives no itemRanges, so a meaning that disagrees is then taken for
  // a hand edit.
  bool sameRanges = true;
  // Points into the plan being built and is not owned; each converted value adds one note to it.
  std::vector<std::string> *byMeaning = nullptr;
  std::string item;  // "03020027 Actual VRM Core Voltage"
};

// A value whose saved meaning is not what it means here: on a board that reads values as the
// saving board did, a hand edit of one of the two, refused; otherwise the value that means the
// same here, when the item holds it exactly, else refused.
uint32_t ByMeaning(const Profile &p, const ProfileValue &v, const ItemDescriptor &d,
                   const SubItem *sub, uint32_t value, const MeaningCheck &check) {
  const std::string here = TermsOf(d, sub, value);
  // A value written in the item's terms says what it means itself.
  if (!v.number || !v.meaning || *v.meaning == here) return value;
  const std::string raw = std::to_string(value);
  // With equal ranges both boards read the number alike, so a disagreement can only lie in the
  // file itself. Neither half is preferred over the other.
  if (check.sameRanges)
    Refuse(p, v.meaningAt,
           "\"" + *v.meaning + "\" is not what \"value\" " + raw + " means (" + here +
               "); the value is what is applied: edit \"value\" and give a \"meaning\" that "
               "agrees, or leave \"meaning\" out");
  std::string why;
  // Say the profile holds 50 meaning "1250 mV", from a scale starting at 1000 mV in steps of 5. On
  // a scale starting at 900 mV, 50 would be 1150 mV, so the value returned is 70.
  const std::optional<uint32_t> same = InTerms(d, sub, *v.meaning, why);
  // Reading the result back guards against a meaning that resolves another way. An option whose
  // text is "2" would be parsed as the raw value 2, which may stand for a different option.
  if (!same || TermsOf(d, sub, *same) != *v.meaning)
    Refuse(p, v.at,
           check.item + ": the profile's value " + raw + " meant " + *v.meaning +
               " on the board it was saved on, and " + here + " here; this board's item cannot " +
               "hold " + *v.meaning + (why.empty() ? "" : " (" + why + ")") +
               ": nothing was applied");
  if (check.byMeaning)
    check.byMeaning->push_back(check.item + ": " + *v.meaning + " is " + std::to_string(*same) +
                               " on this board (the profile's " + raw + " is " + here + " here)");
  return *same;
}

// A value of the file resolved against the item; its refusal names the place in the file.
uint32_t Resolve(const Profile &p, const ProfileValue &v, const ItemDescriptor &d,
                 const SubItem *sub, const MeaningCheck &check) {
  // The file gives either a number or a text in the item's terms. Both become a number first and
  // then pass through the same two steps below.
  uint32_t value = 0;
  if (v.number) {
    value = *v.number;
  } else {
    std::string why;
    const std::optional<uint32_t> given = InTerms(d, sub, v.text, why);
    if (!given) Refuse(p, v.at, why);
    value = *given;
  }
  // Conversion comes before the range check, so what is checked is the value that will be written
  // and not the one in the file.
  value = ByMeaning(p, v, d, sub, value, check);
  // The checks of set: a profile has no --force, so anything set would refuse is refused.
  const ValueRefusal refusal =
      sub ? CheckSubItems({*sub}, {{sub->subId, value}}) : CheckValue(d, value);
  const std::string why = refusal.why;
  if (!why.empty()) Refuse(p, v.at, why);
  return value;
}

struct ProfilePlan {
  // Each change points to an item owned by the PluginHost, so a plan must not be used after its
  // plug-in is gone.
  std::vector<Change> changes;
  std::vector<std::string> skipped;  // items not on this board, under --force-board
  // When this is set, planning stopped early and `changes` is incomplete, so callers test it
  // before they use anything else.
  std::string unreadable;            // an item whose value before could not be read
  // Values read by their saved meaning, the profile being of a board that reads them otherwise.
  std::vector<std::string> byMeaning;
};

// Every check before anything is written: the board, the ids, the values.
ProfilePlan PlanProfile(const PluginHost &plugin, const Profile &profile, bool forceBoard) {
  ProfilePlan plan;
  const BoardIdentity here = IdentityOf(plugin);
  const std::string mismatch = IdentityMismatch(profile.board, here);
  MeaningCheck check;
  // Differing ranges alone do not make the profile foreign; they only switch ByMeaning from
  // refusing a disagreement to converting it.
  check.sameRanges = profile.board.itemRanges.empty() || profile.board.itemRanges == here.itemRanges;
  check.byMeaning = &plan.byMeaning;
  // Forcing lifts this refusal and turns missing items and cores into skipped ones. Names, kinds
  // and values are still checked in full.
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
    // The flag is read from the item on this board, whatever the profile says of the entry.
    const bool reading = item->info.flags & ITEM_FLAG_READING;
    if (reading || rule.role == ProfileRole::Ignored || rule.role == ProfileRole::NotSaved)
      Refuse(profile, entry.at + ".id",
             ItemIdText(entry.id) + " " + item->Name() + " is not a setting a profile applies" +
                 (rule.role == ProfileRole::NotSaved ? std::string(": ") + rule.reason : ""));
    // Catches an entry whose id was edited while the name was left behind, which would otherwise
    // write the value to a different item. An entry without a name passes.
    if (!entry.name.empty() && entry.name != item->Name())
      Refuse(profile, entry.at + ".name",
             "\"" + entry.name + "\" is not the name of item " + ItemWording(*item) +
                 "; edit id or name so that they agree");
    // Ignored and NotSaved were refused above, so what is left for the last branch is a ratio per
    // core.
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
    // The value before is needed both to see whether anything changes and to put the item back, so
    // without it the whole plan is given up, not just this entry.
    if (!ReadSetting(plugin, *item, rule, change.before, why)) {
      plan.unreadable = ItemWording(*item) + ": " + why;
      return plan;
    }
    // Starting from the current setting means that sub-items or cores the file does not mention
    // keep their present values.
    change.after = change.before;
    check.item = ItemWording(*item);
    if (entry.value) change.after.value = Resolve(profile, *entry.value, item->info, nullptr, check);
    for (const auto &[subId, v] : entry.subItems) {
      const SubItem *sub = nullptr;
      // The scale comes from the sub-item as just read from the board, so the file's value is
      // judged by the range that holds here.
      for (const SubItem &s : change.before.subItemInfo)
        if (s.subId == subId) sub = &s;
      if (!sub) Refuse(profile, v.at, "the item has no sub-item " + std::to_string(subId));
      const uint32_t value = Resolve(profile, v, item->info, sub, check);
      for (auto &pair : change.after.subItems)
        if (pair.first == subId) pair.second = value;
    }
    for (const auto &[core, v] : entry.cores) {
      // A forced profile with eight cores on a board with six applies cores 0 to 5 and lists 6 and
      // 7 as skipped. This test has to come before the refusal below, which has the same condition
      // without the force.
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
      change.after.cores[core] = Resolve(profile, v, item->info, nullptr, check);
    }
    // An entry the board already satisfies drops out here, so applying the same profile twice
    // finds nothing to write the second time.
    if (change.after.value != change.before.value ||
        change.after.subItems != change.before.subItems ||
        change.after.cores != change.before.cores)
      plan.changes.push_back(std::move(change));
  }
  // Ordering waits until all changes are known. The resulting order is the one a dry run prints
  // and ProfileTransaction follows.
  OrderChanges(plugin, plan.changes);
  return plan;
}

// The planned changes as the transaction engine takes them: each item written once, in its
// role, and put back to what the plan read before.
TransactionPlan ProfileTransaction(const std::vector<Change> &changes) {
  TransactionPlan plan;
  plan.kind = TransactionKind::Profile;
  for (const Change &c : changes) {
    TouchedItem item;
    item.item = c.item;
    item.rule = *c.rule;
    item.before = c.before;
    plan.items.push_back(std::move(item));
    TransactionStep step;
    // The step refers to its item by index into plan.items, so the item has to be added first.
    // Items and steps run in parallel here, one of each per change.
    step.touched = plan.items.size() - 1;
    step.rule = *c.rule;
    step.target = c.after;
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

bool IsStandardOutput(const std::string &path) {
  struct stat file {}, out {};
  // Comparing device and inode recognises a path such as /dev/stdout whatever its spelling. If
  // either call fails the answer is no.
  return ::stat(path.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
         file.st_dev == out.st_dev && file.st_ino == out.st_ino;
}

// --force-board also overrides the profile's board check, with every driver.
HostOptions WithForceBoard(const HostOptions &options) {
  HostOptions run = options;
  // Only the copy's list of given Linux options loses the entry. The forceBoard flag itself stays
  // set, and PlanProfile receives it from the caller's own options.
  if (!run.driver.Is(DriverKind::Linux))
    std::erase(run.driver.linuxOptionsGiven, std::string("--force-board"));
  return run;
}

}  // namespace

int SaveProfile(const HostOptions &options, const std::string &path,
                const std::vector<std::string> &only) {
  // Checked before the plug-in is loaded, so an unusable path ends the run before the board is
  // read.
  RequireWritableFile(path, "the profile");
  return RunWithPlugin(options, StateAccess::Reads, [&](const PluginHost &plugin, nlohmann::json &document) {
    size_t saved = 0, notSaved = 0;
    SaveScope scope;
    // The old profile must be read before WriteWhole replaces it, or its comments would be lost.
    // An unknown name in `only` throws on the next line, while the old file is still in place.
    scope.previous = ReplacedProfile(path);
    scope.only = ItemsNamed(plugin, only);
    WriteWhole(path, JsonText(SaveDocument(plugin, scope, saved, notSaved), 2) + "\n");
    if (options.json)
      document = {{"file", path}, {"saved", saved}, {"notSaved", notSaved}};
    else
      // A profile written to standard output stays the whole of it.
      std::fprintf(IsStandardOutput(path) ? stderr : stdout,
                   "saved %zu items to %s (%zu listed as not saved, with the reason)\n", saved,
                   json_fields::ShownText(path).c_str(), notSaved);
    return kExitSuccess;
  });
}

namespace {

// On standard error, so that the differences or the plan stay the output.
void SayByMeaning(const ProfilePlan &plan, bool json) {
  // With JSON output the callers put the same notes in the document under "byMeaning".
  if (json) return;
  for (const std::string &note : plan.byMeaning)
    std::fprintf(stderr, "read by its meaning: %s\n", note.c_str());
}

}  // namespace

namespace {

// A value of a file as the file says it reads: its meaning where it gives one.
std::string FileTerms(const ProfileValue &v) {
  // Preferring the meaning lets files from boards with different scales be compared: 50 and 70
  // count as equal if both say "1250 mV".
  if (v.meaning) return *v.meaning;
  return v.number ? std::to_string(*v.number) : v.text;
}

using Values = std::vector<std::pair<std::string, std::string>>;  // what, terms

// Each setting of an entry: "" for a value, "offset"/"sub-item 3" or "core 2" for the others.
Values EntryValues(const ProfileItem &item) {
  // The first half of each pair is the label by which ProfileDifferences matches settings between
  // two files, so it must be unique within an entry.
  Values out;
  if (item.value) out.emplace_back("", FileTerms(*item.value));
  for (const auto &[subId, v] : item.subItems) out.emplace_back(SubItemName(subId), FileTerms(v));
  for (const auto &[core, v] : item.cores)
    out.emplace_back("core " + std::to_string(core), FileTerms(v));
  return out;
}

const ProfileItem *FindItem(const Profile &p, uint32_t id) {
  for (const ProfileItem &item : p.items)
    if (item.id == id) return &item;
  return nullptr;
}

// One line per setting that differs between the two files, in the order of the first.
std::vector<std::string> ProfileDifferences(const Profile &a, const Profile &b) {
  std::vector<std::string> lines;
  auto label = [](const ProfileItem &item, const std::string &what) {
    const std::string name = item.name.empty() ? ItemIdText(item.id) : item.name;
    return name + (what.empty() ? "" : " " + what);
  };
  for (const ProfileItem &left : a.items) {
    const ProfileItem *right = FindItem(b, left.id);
    if (!right) {
      lines.push_back(label(left, "") + ": only in " + a.path);
      continue;
    }
    // Settings are paired by label and compared as text, so ratios of x50 and x52 give the item's
    // name followed by "x50 → x52".
    const Values before = EntryValues(left), after = EntryValues(*right);
    for (const auto &[what, terms] : before)
      for (const auto &[otherWhat, otherTerms] : after)
        if (what == otherWhat && terms != otherTerms)
          lines.push_back(label(left, what) + ": " + terms + " \u2192 " + otherTerms);
  }
  // The first loop cannot see items that only the second file has, so they are gathered here and
  // come last.
  for (const ProfileItem &right : b.items)
    if (!FindItem(a, right.id)) lines.push_back(label(right, "") + ": only in " + b.path);
  return lines;
}

}  // namespace

int DiffProfileFiles(const HostOptions &options, const std::string &first,
                     const std::string &second) {
  // Both files are compared as they stand; no plug-in is loaded, so neither has to belong to this
  // board.
  const Profile a = ReadProfile(first), b = ReadProfile(second);
  const std::vector<std::string> lines = ProfileDifferences(a, b);
  if (options.json)
    PrintJson({{"files", {first, second}}, {"differences", lines}});
  else
    for (const std::string &line : lines) std::printf("%s\n", line.c_str());
  // Differences end in kExitRefused, which lets a script tell equal files from differing ones by
  // the exit code alone.
  return lines.empty() ? kExitSuccess : kExitRefused;
}

std::string SaveBackup(const HostOptions &options, const PluginHost &plugin,
                       const std::vector<uint32_t> &ids) {
  std::string path = options.backup;
  // Without an explicit path the backup goes next to the saved board state: "board.json" gives
  // "board.backup.json".
  if (path.empty() && !options.boardState.empty())
    path = std::filesystem::path(options.boardState).replace_extension(".backup.json").string();
  // With neither path there is no backup. The empty string tells the caller so, and ApplyProfile
  // carries on without one.
  if (path.empty()) return "";
  SaveScope scope;
  // An empty list would mean all items to SaveDocument. ApplyProfile calls this only when there
  // are changes, so the backup holds just the items about to be written.
  scope.only.insert(ids.begin(), ids.end());
  size_t saved = 0, notSaved = 0;
  const ordered_json document = SaveDocument(plugin, scope, saved, notSaved);
  WriteFileAtomically(path, document.dump(2) + "\n", "the backup profile");
  // Printed on standard error so that the plan and the report remain the only text on standard
  // output.
  if (!options.json)
    std::fprintf(stderr, "the settings this run changes, as they were, are in %s (apply it to go "
                         "back)\n", path.c_str());
  return path;
}

int DiffProfile(const HostOptions &options, const std::string &path) {
  // Read before the plug-in is loaded, so a broken profile is refused without involving the board.
  const Profile profile = ReadProfile(path);
  return RunWithPlugin(
      WithForceBoard(options), StateAccess::Looks, [&](const PluginHost &plugin, nlohmann::json &document) {
        // The same plan ApplyProfile would make, so the differences shown are the writes an apply
        // with the same options would attempt.
        const ProfilePlan plan = PlanProfile(plugin, profile, options.driver.forceBoard);
        if (!plan.unreadable.empty()) {
          std::fprintf(stderr, "cannot compare: %s\n", plan.unreadable.c_str());
          return kExitRefused;
        }
        SayByMeaning(plan, options.json);
        if (options.json) {
          nlohmann::json list = nlohmann::json::array();
          for (const Change &c : plan.changes) list.push_back(ChangeJson(plugin, c));
          document = {{"file", path},
                      {"differences", list},
                      {"skipped", plan.skipped},
                      {"byMeaning", plan.byMeaning}};
        } else {
          for (const std::string &s : plan.skipped)
            std::printf("not on this board, skipped: %s\n", s.c_str());
          for (const Change &c : plan.changes)
            for (const std::string &line : DescribeChange(plugin, c))
              std::printf("%s\n", line.c_str());
        }
        // Skipped items do not affect the exit code; only settings that would change do.
        return plan.changes.empty() ? kExitSuccess : kExitRefused;
      });
}

int ApplyProfile(const HostOptions &options, const std::string &path, bool dryRun) {
  const Profile profile = ReadProfile(path);
  // The Linux driver writes the real board only when asked to.
  const bool linuxDryRun = options.driver.DryRun();
  // A run that will not write asks only to look at the state, whether the caller wanted a dry run
  // or the Linux driver was not allowed to write.
  const StateAccess access = dryRun || linuxDryRun ? StateAccess::Looks : StateAccess::Writes;
  return RunWithPlugin(WithForceBoard(options), access, [&](const PluginHost &plugin,
                                                            nlohmann::json &document) {
    const ProfilePlan plan = PlanProfile(plugin, profile, options.driver.forceBoard);
    // This has to come before the test for no changes: a plan cut short may have an empty list,
    // which would be reported as a board that already holds every setting.
    if (!plan.unreadable.empty()) {
      std::fprintf(stderr, "nothing written: the value before the apply cannot be read of %s\n",
                   plan.unreadable.c_str());
      return kExitRefused;
    }
    SayByMeaning(plan, options.json);
    if (!options.json)
      for (const std::string &s : plan.skipped)
        std::printf("not on this board, skipped: %s\n", s.c_str());
    // Set early because each path below adds its keys with update, which leaves this one in place.
    if (options.json && !plan.byMeaning.empty()) document["byMeaning"] = plan.byMeaning;
    // "applied" is true although nothing is written, since the board already holds what the
    // profile asks for.
    if (plan.changes.empty()) {
      if (options.json)
        document.update({{"file", path},
                         {"plan", nlohmann::json::array()},
                         {"applied", true},
                         {"skipped", plan.skipped}});
      else
        std::printf("nothing to change: the board holds every setting of %s\n",
                    json_fields::ShownText(path).c_str());
      return kExitSuccess;
    }
    // Leaves before the backup is written, so a dry run creates no file.
    if (dryRun || linuxDryRun) {
      if (options.json) {
        document.update({{"file", path},
                         {"plan", PlanJson(plugin, plan.changes)},
                         {"applied", false},
                         {"dryRun", true},
                         {"skipped", plan.skipped}});
      } else {
        std::printf(
            "dry run%s: apply would write, in this order:\n",
            linuxDryRun && !dryRun ? " (the linux driver writes only with --allow-writes)" : "");
        PrintPlan(plugin, plan.changes);
      }
      return kExitSuccess;
    }
    std::vector<uint32_t> ids;
    for (const Change &c : plan.changes) ids.push_back(c.item->info.id);
    // The backup reads the board while it still holds the old settings, so it must come before the
    // transaction. If writing it throws, no setting has been changed yet.
    const std::string backup = SaveBackup(options, plugin, ids);
    if (options.json && !backup.empty()) document["backup"] = backup;
    // Printed before the writes begin, so the plan can be seen even if the transaction fails part
    // way.
    if (!options.json) PrintPlan(plugin, plan.changes);
    TransactionPlan transaction = ProfileTransaction(plan.changes);
    // Only the simulated driver gets a function for reading the board's state; with the others the
    // field keeps its default.
    if (options.driver.Is(DriverKind::Sim)) transaction.boardState = SimulatedBoardState;
    const TransactionReport report = RunTransaction(plugin, transaction);
    if (options.json) {
      // The report is merged first and the keys below are set after it, so they win over any of
      // the same name in the report.
      document.update(TransactionJson(report));
      document["plan"] = PlanJson(plugin, plan.changes);
      document["file"] = path;
      document["skipped"] = plan.skipped;
    } else {
      PrintTransaction(report);
    }
    return report.failed ? kExitRefused : kExitSuccess;
  });
}

}  // namespace tools
