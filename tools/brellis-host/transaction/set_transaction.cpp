/*
 * Turns ID=VALUE pairs into a checked plan and runs it as one transaction. ParseSetPair splits the
 * text; SetItems then has AddPair check each pair and gather the pairs as steps, and PlanPairs
 * turns the steps into a TransactionPlan while Touch records what each item held. A step refers to
 * that record by index, so an item set several times shares one earlier value. A backup, when one
 * is due, comes after planning and before RunTransaction.
 */
#include "tools/brellis-host/transaction/set_transaction.h"

#include <cstdio>

#include "tools/brellis-host/items/item_setting.h"
#include "tools/brellis-host/items/item_text.h"
#include "tools/brellis-host/items/value_terms.h"
#include "tools/brellis-host/profiles/profile_commands.h"
#include "tools/brellis-host/profiles/profile_items.h"
#include "tools/brellis-host/transaction/settings_transaction.h"
#include "tools/brellis-host/transaction/transaction_engine.h"
#include "tools/shared/board_state.h"
#include "tools/shared/driver_session.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/number_parser.h"

namespace tools {
namespace {

// One SetItem of the transaction: a value, or the sub-item pairs of one list item given one
// after the other.
struct Step {
  // Points into the plug-in's items; two steps are for the same item when the pointers are equal.
  const HostItem *item;
  std::optional<uint32_t> value;
  std::vector<std::pair<uint32_t, uint32_t>> subItems;
  std::string text;  // the pairs as typed
};

// How an item is read and put back: its profile role where it has one, else as one value.
ProfileRule RestoreRule(const HostItem &item, uint32_t operation) {
  // A copy, so the role and operation can be changed for this transaction alone.
  ProfileRule rule = ProfileRuleOf(item.info.id);
  if (rule.role != ProfileRole::SubItems && rule.role != ProfileRole::PerCore)
    rule.role = ProfileRole::Value;
  rule.operation = operation;
  return rule;
}

}  // namespace

SetPair ParseSetPair(std::string_view text) {
  SetPair pair;
  pair.text = std::string(text);
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq + 1 == text.size())
    throw UsageError("VALUE: \"" + pair.text + "\" is not ID=VALUE");
  std::string_view left = text.substr(0, eq);
  pair.value = std::string(text.substr(eq + 1));
  // Only the part before the first = is searched, so a decimal point in the value is left alone:
  // 030D0012.offset=-75mV gives the id 030D0012, sub-item 0 and the value -75mV.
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

namespace {

[[noreturn]] void Refuse(const ValueRefusal &r) {
  throw UsageError(r.why + (r.forceable ? "; --force sends it all the same" : ""));
}

// A sub-item pair: joins the step before when that sets sub-items of the same item.
void AddSubItemPair(const HostItem &item, const SetPair &pair, bool force,
                    std::vector<Step> &steps) {
  // The present list is what the value is worded and checked against; a sub-item it does not
  // contain can only be given as a number.
  std::vector<uint32_t> block;
  item.Get(&block);
  const std::vector<SubItem> current = ParseSubItems(block);
  const SubItem *sub = nullptr;
  for (const SubItem &s : current)
    if (s.subId == *pair.subId) sub = &s;
  const uint32_t value =
      sub ? SubItemValueInTerms(*sub, pair.value) : RequireNumber(pair.value, "VALUE");
  if (ValueRefusal r = CheckSubItems(current, {{*pair.subId, value}}); r && !(force && r.forceable))
    Refuse(r);
  // Neighbouring pairs of one item go out in a single SetItem: A.offset A.target makes one step,
  // while A.offset B=1 A.target makes three, so the order given is kept. A repeat is refused only
  // within such a step.
  if (!steps.empty() && steps.back().item == &item && !steps.back().subItems.empty()) {
    for (const auto &given : steps.back().subItems)
      if (given.first == *pair.subId)
        throw UsageError(SubItemName(*pair.subId) + " is given twice; give each once");
    steps.back().subItems.emplace_back(*pair.subId, value);
    steps.back().text += " " + pair.text;
  } else {
    steps.push_back({&item, std::nullopt, {{*pair.subId, value}}, pair.text});
  }
}

// One pair, checked before anything is sent; a refusal names the pair.
void AddPair(const PluginHost &plugin, const SetPair &pair, bool force, std::vector<Step> &steps) {
  const HostItem *item = plugin.Find(pair.id);
  if (!item) throw UsageError(PluginHost::NoItem(pair.id) + " (\"" + pair.text + "\")");
  const std::string in = " (\"" + pair.text + "\")";
  if (IsDataBlockItem(item->info) && !HasSubItemList(item->info))
    throw UsageError("this data-block item cannot be set from the command line" + in);
  // True when just one of the two holds: a list without a sub-item, or a sub-item on a plain item.
  if (HasSubItemList(item->info) != pair.subId.has_value())
    throw UsageError(pair.subId ? "only a sub-item list takes ID.SUB=VALUE" + in
                                : "a sub-item list takes ID.SUB=VALUE (offset, target, mode)" + in);
  try {
    if (pair.subId) {
      AddSubItemPair(*item, pair, force, steps);
      return;
    }
    const uint32_t value = ValueInTerms(item->info, pair.value);
    if (ValueRefusal r = CheckValue(item->info, value); r && !(force && r.forceable)) Refuse(r);
    steps.push_back({item, value, {}, pair.text});
  } catch (const UsageError &e) {
    std::string why = e.what();
    // Drops the seven characters of an existing prefix, so the message below carries it once.
    if (why.rfind("VALUE: ", 0) == 0) why = why.substr(7);
    throw UsageError("VALUE: " + why + in);
  }
}

// The item's place in the plan's items, read in its restore role when it is first touched.
size_t Touch(const PluginHost &plugin, TransactionPlan &plan, const HostItem *item,
             uint32_t operation) {
  // Looked up by item, so a second step for it keeps the setting read the first time.
  for (size_t t = 0; t < plan.items.size(); ++t)
    if (plan.items[t].item == item) return t;
  TouchedItem t;
  t.item = item;
  t.rule = RestoreRule(*item, operation);
  // Notes the operation bits asked for that the item's own profile rule lacks: with both bits
  // asked and a rule that only saves, that is the apply bit.
  if (const ProfileRule &own = ProfileRuleOf(item->info.id);
      own.role == ProfileRole::Value || own.role == ProfileRole::SubItems ||
      own.role == ProfileRole::PerCore)
    t.unreadBits = operation & ~own.operation;
  t.readable = ReadSetting(plugin, *item, t.rule, t.before, t.unreadable);
  plan.items.push_back(std::move(t));
  return plan.items.size() - 1;
}

// Every pair checked whole, then what each item touched held before.
TransactionPlan PlanPairs(const PluginHost &plugin, const std::vector<SetPair> &pairs,
                          uint32_t operation, bool force, bool dryRun) {
  std::vector<Step> steps;
  for (const SetPair &pair : pairs) AddPair(plugin, pair, force, steps);
  TransactionPlan plan;
  plan.kind = TransactionKind::SetPairs;
  plan.dryRun = dryRun;
  for (const Step &step : steps) {
    TransactionStep s;
    s.touched = Touch(plugin, plan, step.item, operation);
    // Sent as one plain SetItem even for a per-core item, whose restore rule walks all the cores;
    // here the caller's own pairs choose the core.
    s.rule.role = step.value ? ProfileRole::Value : ProfileRole::SubItems;
    s.rule.operation = operation;
    // Empty rather than null, because a rule's side effect is tested by its first character.
    s.rule.sideEffect = "";
    s.rule.reason = "";
    if (step.value) s.target.value = *step.value;
    s.target.subItems = step.subItems;
    s.given = step.text;
    plan.steps.push_back(std::move(s));
  }
  return plan;
}

}  // namespace

int SetItems(const HostOptions &options, const std::vector<SetPair> &pairs, bool save, bool apply,
             bool force) {
  if (!save && !apply)
    throw UsageError("neither --save nor --apply: nothing would be sent to the items");
  const uint32_t operation = (save ? OPERATION_SAVE : 0u) | (apply ? OPERATION_APPLY : 0u);
  const bool dryRun = options.driver.DryRun();
  return RunWithPlugin(options, StateAccess::Writes, [&](const PluginHost &plugin, nlohmann::json &document) {
    TransactionPlan plan = PlanPairs(plugin, pairs, operation, force, dryRun);
    if (options.driver.Is(DriverKind::Sim)) plan.boardState = SimulatedBoardState;
    std::string backup;
    // Taken once all pairs have passed and before the first is sent, so a refused command leaves
    // no backup. plan.items holds each item once, so no id is repeated.
    if (pairs.size() > 1 && !dryRun) {
      std::vector<uint32_t> ids;
      for (const TouchedItem &t : plan.items) ids.push_back(t.item->info.id);
      backup = SaveBackup(options, plugin, ids);
    }
    // The count is a running total, so the transaction's own share is the difference.
    const size_t heldBefore = HeldBackWriteCount();
    TransactionReport report = RunTransaction(plugin, plan);
    report.heldBackWrites = HeldBackWriteCount() - heldBefore;
    report.pairs = pairs.size();
    if (options.json) {
      document = TransactionJson(report);
      // Added after the assignment above, which replaces the whole document.
      if (!backup.empty()) document["backup"] = backup;
    } else {
      PrintTransaction(report);
    }
    return report.failed ? kExitRefused : kExitSuccess;
  });
}

}  // namespace tools
