#include "tools/brellis-host/transaction/set_transaction.h"

#include <algorithm>
#include <cstdio>

#include "tools/brellis-host/items/item_output.h"
#include "tools/brellis-host/items/item_setting.h"
#include "tools/brellis-host/items/item_text.h"
#include "tools/brellis-host/items/value_terms.h"
#include "tools/brellis-host/profiles/profile_items.h"
#include "tools/brellis-host/transaction/settings_transaction.h"
#include "tools/shared/driver_session.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/json_output.h"
#include "tools/shared/number_parser.h"

namespace tools {
namespace {

std::string IdAndName(const HostItem &item) { return ItemIdText(item.info.id) + " " + item.Name(); }

// One SetItem of the transaction: a value, or the sub-item pairs of one list item given one
// after the other.
struct Step {
  const HostItem *item;
  std::optional<uint32_t> value;
  std::vector<std::pair<uint32_t, uint32_t>> subItems;
  std::string text;  // the pairs as typed
};

// How an item is read and put back: its profile role where it has one, else as one value.
ProfileRule RestoreRule(const HostItem &item, uint32_t operation) {
  ProfileRule rule = ProfileRuleOf(item.info.id);
  if (rule.role != ProfileRole::SubItems && rule.role != ProfileRole::PerCore)
    rule.role = ProfileRole::Value;
  rule.operation = operation;
  return rule;
}

// What an item held before the transaction, to put it back.
struct Touched {
  const HostItem *item;
  ProfileRule rule;
  Setting before;
  bool readable;
  std::string why;  // when not readable
  bool sent = false;
  // Operation bits whose effect no GetItem reads (the OCMR copy a regulator rail stores with
  // OPERATION_SAVE): a rollback writes the old value there too, which may not be the old byte.
  uint32_t unreadBits = 0;
};

}  // namespace

SetPair ParseSetPair(std::string_view text) {
  SetPair pair;
  pair.text = std::string(text);
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq + 1 == text.size())
    throw UsageError("VALUE: \"" + pair.text + "\" is not ID=VALUE");
  std::string_view left = text.substr(0, eq);
  pair.value = std::string(text.substr(eq + 1));
  if (const size_t dot = left.find('.'); dot != std::string_view::npos) {
    const std::string sub(left.substr(dot + 1));
    if (sub == "offset" || sub == "target" || sub == "mode")
      pair.subId = sub == "offset" ? 0u : sub == "target" ? 1u : 2u;
    else
      pair.subId = ParseNumber(sub);
    if (!pair.subId)
      throw UsageError("VALUE: \"" + pair.text +
                       "\": a sub-item is offset, target, mode or its number");
    left = left.substr(0, dot);
  }
  pair.id = RequireItemId(left, "ID in \"" + pair.text + "\"");
  return pair;
}

int SetItems(const HostOptions &options, const std::vector<SetPair> &pairs, bool save, bool apply,
             bool force) {
  if (!save && !apply)
    throw UsageError("neither --save nor --apply: nothing would be sent to the items");
  const uint32_t operation = (save ? OPERATION_SAVE : 0u) | (apply ? OPERATION_APPLY : 0u);
  const bool dryRun = options.driver.DryRun();
  return RunWithPlugin(options, [&](const PluginHost &plugin, nlohmann::json &document) {
    // Checked whole before anything is sent.
    std::vector<Step> steps;
    for (const SetPair &pair : pairs) {
      const HostItem *item = plugin.Find(pair.id);
      if (!item) throw UsageError(PluginHost::NoItem(pair.id) + " (\"" + pair.text + "\")");
      const std::string in = " (\"" + pair.text + "\")";
      if (IsDataBlockItem(item->info) && !HasSubItemList(item->info))
        throw UsageError("this data-block item cannot be set from the command line" + in);
      if (HasSubItemList(item->info) != pair.subId.has_value())
        throw UsageError(pair.subId
                             ? "only a sub-item list takes ID.SUB=VALUE" + in
                             : "a sub-item list takes ID.SUB=VALUE (offset, target, mode)" + in);
      try {
        if (pair.subId) {
          std::vector<uint32_t> block;
          item->Get(&block);
          const std::vector<SubItem> current = ParseSubItems(block);
          const SubItem *sub = nullptr;
          for (const SubItem &s : current)
            if (s.subId == *pair.subId) sub = &s;
          const uint32_t value =
              sub ? SubItemValueInTerms(*sub, pair.value) : RequireNumber(pair.value, "VALUE");
          if (ValueRefusal r = CheckSubItems(current, {{*pair.subId, value}});
              r && !(force && r.forceable))
            throw UsageError(r.why + (r.forceable ? "; --force sends it all the same" : ""));
          if (!steps.empty() && steps.back().item == item && !steps.back().subItems.empty()) {
            for (const auto &given : steps.back().subItems)
              if (given.first == *pair.subId)
                throw UsageError(SubItemName(*pair.subId) + " is given twice; give each once");
            steps.back().subItems.emplace_back(*pair.subId, value);
            steps.back().text += " " + pair.text;
          } else {
            steps.push_back({item, std::nullopt, {{*pair.subId, value}}, pair.text});
          }
        } else {
          const uint32_t value = ValueInTerms(item->info, pair.value);
          if (ValueRefusal r = CheckValue(item->info, value); r && !(force && r.forceable))
            throw UsageError(r.why + (r.forceable ? "; --force sends it all the same" : ""));
          steps.push_back({item, value, {}, pair.text});
        }
      } catch (const UsageError &e) {
        std::string why = e.what();
        if (why.rfind("VALUE: ", 0) == 0) why = why.substr(7);
        throw UsageError("VALUE: " + why + in);
      }
    }

    // What each item held before, in the order first touched.
    std::vector<Touched> touched;
    auto touchedOf = [&](const HostItem *item) -> Touched & {
      for (Touched &t : touched)
        if (t.item == item) return t;
      Touched t{item, RestoreRule(*item, operation), {}, true, "", false, 0};
      if (const ProfileRule &own = ProfileRuleOf(item->info.id);
          own.role == ProfileRole::Value || own.role == ProfileRole::SubItems ||
          own.role == ProfileRole::PerCore)
        t.unreadBits = operation & ~own.operation;
      t.readable = ReadSetting(plugin, *item, t.rule, t.before, t.why);
      touched.push_back(t);
      return touched.back();
    };
    for (const Step &step : steps) touchedOf(step.item);

    // A ratio staged for one core is written by a later set of the same item with all cores
    // selected: its read-back before then is the old ratio, as it should be.
    auto writtenLater = [&](size_t i) {
      const uint32_t select = CoreSelectItemOf(steps[i].item->info.id);
      bool allSelected = false;
      for (size_t j = i + 1; j < steps.size(); ++j) {
        if (steps[j].item->info.id == select) allSelected = steps[j].value == kAllCores;
        if (steps[j].item == steps[i].item && allSelected) return true;
      }
      return false;
    };

    nlohmann::json stepsJson = nlohmann::json::array();
    std::optional<size_t> failedAt;
    std::string failure;
    const size_t heldBefore = HeldBackWriteCount();
    for (size_t i = 0; i < steps.size() && !failedAt; ++i) {
      const Step &step = steps[i];
      touchedOf(step.item).sent = true;
      SetSent sent{step.value, step.subItems, operation, std::nullopt};
      if (const HostItem *select = plugin.Find(CoreSelectItemOf(step.item->info.id)))
        sent.selectedCore = select->Get().value;
      ItemStatus set;
      if (step.value) {
        set = step.item->Set(*step.value, operation);
      } else {
        set = step.item->SetBlock(SubItemBlock(step.subItems), operation);
      }
      std::vector<uint32_t> blockNow;
      const ItemStatus now = step.item->Get(&blockNow);
      ReadBackCheck check;
      if (!ResultSucceeded(set.result)) {
        failure = "SetItem answered " + ResultText(set.result);
      } else if (!dryRun) {
        check = CompareReadBack(step.item->info, sent, now, blockNow);
        if (check.Failed() && !(check.outcome == ReadBack::NotTaken && writtenLater(i)))
          failure = check.message;
      }
      nlohmann::json j = {
          {"id", Hex32(step.item->info.id)}, {"name", step.item->Name()}, {"given", step.text}};
      if (step.value) j["value"] = *step.value;
      j.update(ResultJson(set.result));
      if (!dryRun) j["readBack"] = ReadBackName(check.outcome);
      stepsJson.push_back(j);
      if (!options.json) {
        PrintItemLine(*step.item, set, "set, ");
        if (!check.message.empty() && failure.empty())
          std::printf("%s: %s\n", IdAndName(*step.item).c_str(), check.message.c_str());
      }
      if (!failure.empty()) failedAt = i;
    }
    const size_t heldBack = HeldBackWriteCount() - heldBefore;
    if (!failedAt) {
      if (options.json) {
        document = {{"steps", stepsJson}, {"applied", true}, {"reachedHardware", !dryRun}};
        if (dryRun) document["heldBackWrites"] = heldBack;
      } else if (dryRun) {
        std::printf("dry run, nothing reached the hardware (%zu write%s held back)\n", heldBack,
                    heldBack == 1 ? "" : "s");
      } else {
        std::printf("%zu pair%s set as one transaction\n", pairs.size(),
                    pairs.size() == 1 ? "" : "s");
      }
      return kExitSuccess;
    }

    // Every item sent anything is put back, the last touched first.
    const Step &failed = steps[*failedAt];
    if (!options.json) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s failed (\"%s\"): %s\n", IdAndName(*failed.item).c_str(),
                   failed.text.c_str(), failure.c_str());
    }
    bool held = true;
    nlohmann::json rollback = nlohmann::json::array();
    for (auto it = touched.rbegin(); it != touched.rend(); ++it) {
      if (!it->sent) continue;
      std::string why = it->why;
      bool ok = it->readable;
      Setting read;
      if (ok) ok = WriteSetting(plugin, *it->item, it->rule, it->before, why);
      if (ok) ok = ReadSetting(plugin, *it->item, it->rule, read, why);
      if (ok && !Holds(it->rule, it->before, read)) {
        read.subItemInfo = it->before.subItemInfo;
        why = "it reads back " + SettingTerms(*it->item, it->rule, read);
        ok = false;
      }
      held = held && ok;
      nlohmann::json entry = {
          {"id", Hex32(it->item->info.id)}, {"name", it->item->Name()}, {"held", ok}};
      if (!ok) entry["why"] = why;
      if (!options.json)
        std::fprintf(stderr, "  %s back to %s: %s%s\n", IdAndName(*it->item).c_str(),
                     it->readable ? SettingTerms(*it->item, it->rule, it->before).c_str()
                                  : "its value before",
                     ok ? "held" : "DID NOT HOLD, ", ok ? "" : why.c_str());
      if (it->unreadBits & OPERATION_SAVE) {
        entry["unread"] =
            "what OPERATION_SAVE stored, which no GetItem reads, holds the old value "
            "as the item stores it, not necessarily the bytes from before";
        if (!options.json)
          std::fprintf(stderr,
                       "    (what --save stored where no GetItem reads holds the old value "
                       "as the item stores it, not necessarily the bytes from before)\n");
      }
      rollback.push_back(entry);
    }
    if (options.json)
      document = {{"steps", stepsJson},
                  {"applied", false},
                  {"failed", {{"id", Hex32(failed.item->info.id)}, {"why", failure}}},
                  {"rollback", rollback},
                  {"rollbackHeld", held}};
    else
      std::fprintf(stderr, held ? "rollback held: every item set is back to its value before\n"
                                : "ROLLBACK INCOMPLETE: the items above marked so do not hold "
                                  "their value from before\n");
    return kExitRefused;
  });
}

}  // namespace tools
