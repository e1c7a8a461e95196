#include "tools/brellis-host/transaction/transaction_engine.h"

#include <algorithm>
#include <map>
#include <optional>

#include "tools/brellis-host/items/item_output.h"
#include "tools/brellis-host/items/value_terms.h"
#include "tools/brellis-host/profiles/profile_items.h"
#include "tools/shared/board_state_changes.h"

namespace tools {
namespace {

const HostItem &ItemOf(const TransactionPlan &plan, size_t step) {
  return *plan.items[plan.steps[step].touched].item;
}

// A ratio staged for one core is written by a later set of the same item with all cores
// selected: its read-back before then is the old ratio, as it should be.
bool WrittenLater(const TransactionPlan &plan, size_t i) {
  const HostItem *item = &ItemOf(plan, i);
  const uint32_t select = CoreSelectItemOf(item->info.id);
  bool allSelected = false;
  for (size_t j = i + 1; j < plan.steps.size(); ++j) {
    const TransactionStep &later = plan.steps[j];
    if (ItemOf(plan, j).info.id == select)
      allSelected = later.rule.role == ProfileRole::Value && later.target.value == kAllCores;
    if (&ItemOf(plan, j) == item && allSelected) return true;
  }
  return false;
}

// Ratios staged for single cores earlier in this run are written when all cores are selected;
// each staged core must then read back its ratio (a register that refused the write keeps the
// old one, and the item cannot tell). The plug-in starts with core 0 selected. Returns why not.
std::string StagedRatiosMissing(const PluginHost &plugin, const TransactionPlan &plan, size_t i) {
  const HostItem &item = ItemOf(plan, i);
  const uint32_t select = CoreSelectItemOf(item.info.id);
  std::map<uint32_t, uint32_t> staged;  // by core
  uint32_t selected = 0;
  for (size_t j = 0; j < i; ++j) {
    const TransactionStep &earlier = plan.steps[j];
    if (earlier.rule.role != ProfileRole::Value) continue;
    if (ItemOf(plan, j).info.id == select) selected = earlier.target.value;
    else if (&ItemOf(plan, j) == &item && selected != kAllCores)
      staged[selected] = earlier.target.value;
  }
  if (staged.empty()) return "";
  Setting read;
  std::string why;
  if (!ReadSetting(plugin, item, ProfileRuleOf(item.info.id), read, why))
    return "the staged ratios cannot be read back: " + why;
  for (const auto &[core, value] : staged)
    if (core < read.cores.size() && read.cores[core] != value)
      return "core " + std::to_string(core) + " reads back " +
             ValueTerms(item.info, read.cores[core]) + ", not the " + ValueTerms(item.info, value) +
             " staged for it";
  return "";
}

// Set pairs: one SetItem as given, then the item's own judgement of what it reads. Returns why
// the step failed, or nothing.
std::string RunSetStep(const PluginHost &plugin, const TransactionPlan &plan, size_t i,
                       StepReport &out) {
  const TransactionStep &step = plan.steps[i];
  const HostItem &item = ItemOf(plan, i);
  SetSent sent;
  if (step.rule.role == ProfileRole::Value) out.value = sent.value = step.target.value;
  else sent.subItems = step.target.subItems;
  sent.operation = step.rule.operation;
  if (const HostItem *select = plugin.Find(CoreSelectItemOf(item.info.id)))
    sent.selectedCore = select->Get().value;
  std::string why;
  const bool written = WriteSetting(plugin, item, step.rule, step.target, why, &out.answer);
  std::vector<uint32_t> blockNow;
  const ItemStatus now = item.Get(&blockNow);
  if (!written) return why;
  if (plan.dryRun) return "";
  out.judged = true;
  out.check = CompareReadBack(item.info, sent, now, blockNow);
  if (out.check.Failed() && !(out.check.outcome == ReadBack::NotTaken && WrittenLater(plan, i)))
    return out.check.message;
  if (sent.selectedCore == kAllCores) return StagedRatiosMissing(plugin, plan, i);
  return "";
}

// A profile's setting: written in its role, then it must read back exactly that.
std::string RunProfileStep(const PluginHost &plugin, const TransactionPlan &plan, size_t i,
                           StepReport &out) {
  const TransactionStep &step = plan.steps[i];
  const HostItem &item = ItemOf(plan, i);
  std::string why;
  Setting read;
  if (!WriteSetting(plugin, item, step.rule, step.target, why, &out.answer)) return why;
  if (!ReadSetting(plugin, item, step.rule, read, why)) return "the read-back failed: " + why;
  if (Holds(step.rule, step.target, read)) return "";
  read.subItemInfo = plan.items[step.touched].before.subItemInfo;
  return "it reads back " + SettingTerms(item, step.rule, read) + ", not " +
         SettingTerms(item, step.rule, step.target);
}

struct ForwardPass {
  std::vector<size_t> written;  // steps that passed, in order
  std::vector<bool> sent;       // by touched item: sent anything
  std::optional<size_t> failedAt;
};

ForwardPass WriteSteps(const PluginHost &plugin, const TransactionPlan &plan,
                       TransactionReport &report) {
  ForwardPass pass;
  pass.sent.assign(plan.items.size(), false);
  for (size_t i = 0; i < plan.steps.size() && !pass.failedAt; ++i) {
    const TransactionStep &step = plan.steps[i];
    pass.sent[step.touched] = true;
    StepReport out;
    out.item = &ItemOf(plan, i);
    out.given = step.given;
    report.failure = plan.kind == TransactionKind::SetPairs ? RunSetStep(plugin, plan, i, out)
                                                            : RunProfileStep(plugin, plan, i, out);
    out.readBack = report.failure.empty();
    report.steps.push_back(std::move(out));
    if (report.failure.empty())
      pass.written.push_back(i);
    else
      pass.failedAt = i;
  }
  return pass;
}

// A later write can change what an earlier item reads (two items of one variable byte).
void ReadWrittenAgain(const PluginHost &plugin, const TransactionPlan &plan, ForwardPass &pass,
                      TransactionReport &report) {
  for (size_t i = 0; i < pass.written.size() && !pass.failedAt; ++i) {
    const TransactionStep &step = plan.steps[pass.written[i]];
    std::string why;
    Setting read;
    if (!ReadSetting(plugin, ItemOf(plan, pass.written[i]), step.rule, read, why) ||
        !Holds(step.rule, step.target, read)) {
      pass.failedAt = pass.written[i];
      report.failure = "after the later writes it no longer reads back what was written";
      pass.written.erase(pass.written.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// Every item sent anything, the failed one too: a write that failed may have gone part of the
// way, in registers its GetItem does not read.
std::vector<size_t> ItemsToUndo(const ForwardPass &pass) {
  std::vector<size_t> undo;
  for (size_t t = 0; t < pass.sent.size(); ++t)
    if (pass.sent[t]) undo.push_back(t);
  return undo;
}

RollbackReport PutBack(const PluginHost &plugin, const TouchedItem &t) {
  RollbackReport r;
  r.item = t.item;
  r.rule = t.rule;
  r.before = t.before;
  r.known = t.readable;
  r.notUndone = t.rule.sideEffect;
  std::string why = t.unreadable;
  bool ok = t.readable;
  if (ok && !WriteSetting(plugin, *t.item, t.rule, t.before, why)) r.writeBackFailed = why;
  if (ok) ok = ReadSetting(plugin, *t.item, t.rule, r.now, why);
  if (ok && !Holds(t.rule, t.before, r.now)) {
    r.now.subItemInfo = t.before.subItemInfo;
    why = "it reads back " + SettingTerms(*t.item, t.rule, r.now);
    ok = false;
  }
  r.held = ok;
  if (!ok) {
    r.why = r.writeBackFailed.empty() ? why : r.writeBackFailed;
    r.writeBackFailed.clear();
  }
  if (t.unreadBits & OPERATION_SAVE)
    r.unread =
        "what OPERATION_SAVE stored, which no GetItem reads, holds the old value as the item "
        "stores it, not necessarily the bytes from before";
  return r;
}

// Every item reads as before, and the board is as it was: compared whole where its state can be
// seen; elsewhere only when no write-back failed and every item's write can be undone whole.
bool RollbackHeld(const TransactionPlan &plan, TransactionReport &report,
                  const nlohmann::json &stateBefore) {
  bool held = true;
  std::string unseen;  // what the items do not read back, which may be left changed
  for (const RollbackReport &entry : report.rollback) {
    held = held && entry.held;
    const std::string what = !entry.writeBackFailed.empty() ? "its write-back failed"
                             : *entry.notUndone             ? entry.notUndone
                                                            : "";
    if (!what.empty())
      unseen += (unseen.empty() ? "" : "; ") + ItemWording(*entry.item) + ": " + what;
  }
  if (plan.boardState) {
    report.stillChanged = BoardStateChanges(stateBefore, plan.boardState());
    return held && report.stillChanged->empty();
  }
  if (held && !unseen.empty())
    report.unseen = unseen + " (this board's state cannot be read whole to see)";
  return held && unseen.empty();
}

}  // namespace

TransactionReport RunTransaction(const PluginHost &plugin, const TransactionPlan &plan) {
  TransactionReport report;
  report.kind = plan.kind;
  report.dryRun = plan.dryRun;
  const nlohmann::json stateBefore = plan.boardState ? plan.boardState() : nlohmann::json();
  ForwardPass pass = WriteSteps(plugin, plan, report);
  if (plan.kind == TransactionKind::Profile) ReadWrittenAgain(plugin, plan, pass, report);
  if (!pass.failedAt) return report;

  report.failed = &ItemOf(plan, *pass.failedAt);
  report.failedGiven = plan.steps[*pass.failedAt].given;
  const std::vector<size_t> undo = ItemsToUndo(pass);
  for (auto it = undo.rbegin(); it != undo.rend(); ++it)
    report.rollback.push_back(PutBack(plugin, plan.items[*it]));
  report.rollbackHeld = RollbackHeld(plan, report, stateBefore);
  return report;
}

}  // namespace tools
