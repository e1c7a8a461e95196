/*
 * Renders a finished TransactionReport either as text or as one JSON document; it only reads the
 * report and sends nothing to the board. In both forms a null `failed` selects the success output,
 * and a set one brings in the failure, the rollback entries and the verdict on the whole rollback.
 * The transaction kind then picks the wording and decides whether the JSON lists the steps.
 */
#include "tools/brellis-host/transaction/transaction_report.h"

#include <cstdio>

#include "tools/brellis-host/items/item_output.h"
#include "tools/shared/json_output.h"
#include "tools/shared/program_name.h"

namespace tools {
namespace {

// The summaries each command words in its own terms.
struct KindTexts {
  bool rollbackHeader;  // "rolling back N items, in reverse order:" ahead of the entries
  const char *held;
  const char *incomplete;
};

constexpr KindTexts kSetPairsTexts{
    false, "rollback held: every item set is back to its value before\n",
    "ROLLBACK INCOMPLETE: what is marked above is not back to its state before\n"};
constexpr KindTexts kProfileTexts{
    true, "rollback held: every item written is back to its value before the transaction\n",
    "ROLLBACK INCOMPLETE: what is marked above is not back to its state before the "
    "transaction\n"};

// Every kind but SetPairs gets the profile wording, so a new kind would need its own case here.
const KindTexts &TextsOf(TransactionKind kind) {
  return kind == TransactionKind::SetPairs ? kSetPairsTexts : kProfileTexts;
}

// Keys that do not apply are left out rather than written as null: a step that set sub-items has
// no "value".
nlohmann::json StepJson(const StepReport &step) {
  nlohmann::json j = {
      {"id", Hex32(step.item->info.id)}, {"name", step.item->Name()}, {"given", step.given}};
  if (step.value) j["value"] = *step.value;
  // Merges the result's keys into the same object; a key of the same name would replace the one
  // set above.
  j.update(ResultJson(step.answer.result));
  // A SetItem that failed is its own answer: there was no read-back to judge.
  if (step.judged) j["readBack"] = ReadBackName(step.check.outcome);
  return j;
}

nlohmann::json RollbackJson(const RollbackReport &entry) {
  nlohmann::json j = {
      {"id", Hex32(entry.item->info.id)}, {"name", entry.item->Name()}, {"held", entry.held}};
  // An unreadable `before` holds only defaults, and printing it would pass off a made-up value as
  // the old one.
  if (entry.known) j["value"] = SettingJson(entry.before, entry.rule);
  if (!entry.held) j["why"] = entry.why;
  // `notUndone` is a C string tested by its first character, so it must be "" and not null when
  // there is nothing to say.
  if (*entry.notUndone) j["notUndone"] = entry.notUndone;
  if (!entry.unread.empty()) j["unread"] = entry.unread;
  // Appears only beside "held": true, since PutBack moves the message into `why` when the item
  // does not read as before.
  if (!entry.writeBackFailed.empty()) j["writeBackFailed"] = entry.writeBackFailed;
  return j;
}

// Set pairs: each SetItem's answer, and what the item's read-back says where it says more.
void PrintSteps(const TransactionReport &report) {
  for (const StepReport &step : report.steps) {
    if (report.kind == TransactionKind::Profile) {
      // A failed step prints nothing here; PrintRollback reports it. An item that failed only in
      // the second read-back still gets this line, as its `readBack` stays true.
      if (step.readBack) std::printf("set %s, read back\n", ItemWording(*step.item).c_str());
      continue;
    }
    PrintItemLine(*step.item, step.answer, "set, ");
    // When a read-back check fails the step, its message is already in `report.failure`; printing
    // it here too would show it twice.
    if (!step.check.message.empty() && step.readBack)
      std::printf("%s: %s\n", ItemWording(*step.item).c_str(), step.check.message.c_str());
  }
}

// RunTransaction leaves `heldBackWrites` and `pairs` at 0, so they have to be filled in before a
// set is printed.
void PrintSuccess(const TransactionReport &report) {
  if (report.kind == TransactionKind::Profile) {
    std::printf("%zu item%s changed as one transaction, each read back\n", report.steps.size(),
                report.steps.size() == 1 ? "" : "s");
  } else if (report.dryRun) {
    std::printf("dry run, nothing reached the hardware (%zu write%s held back)\n",
                report.heldBackWrites, report.heldBackWrites == 1 ? "" : "s");
  } else {
    std::printf("%zu pair%s set as one transaction\n", report.pairs, report.pairs == 1 ? "" : "s");
  }
}

void PrintRollbackEntry(const RollbackReport &entry) {
  const std::string before =
      entry.known ? SettingTerms(*entry.item, entry.rule, entry.before) : "its value before";
  // An entry that did not hold reads, for example, "DID NOT HOLD, it reads back 1250 mV"; a failed
  // write-back is mentioned separately only when the item reads as before anyway.
  const std::string outcome = !entry.held ? "DID NOT HOLD, " + entry.why
                              : entry.writeBackFailed.empty()
                                  ? "held"
                                  : "reads as before, but its write-back failed (" +
                                        entry.writeBackFailed + ")";
  std::fprintf(stderr, "  %s back to %s: %s%s\n", ItemWording(*entry.item).c_str(),
               before.c_str(), outcome.c_str(),
               *entry.notUndone ? (std::string("; not undone: ") + entry.notUndone).c_str() : "");
  if (!entry.unread.empty())
    std::fprintf(stderr,
                 "    (what --save stored where no GetItem reads holds the old value as the item "
                 "stores it, not necessarily the bytes from before)\n");
}

void PrintRollback(const TransactionReport &report) {
  // Standard output may be buffered; flushing it keeps the step lines ahead of the failure when
  // both streams go to one terminal.
  std::fflush(stdout);
  const std::string given = report.failedGiven.empty() ? "" : " (\"" + report.failedGiven + "\")";
  std::fprintf(stderr, "%s: %s failed%s: %s\n", ProgramName(), ItemWording(*report.failed).c_str(),
               given.c_str(), report.failure.c_str());
  const KindTexts &texts = TextsOf(report.kind);
  if (texts.rollbackHeader) {
    if (report.rollback.empty())
      std::fprintf(stderr, "nothing was written before it: nothing to roll back\n");
    else
      std::fprintf(stderr, "rolling back %zu item%s, in reverse order:\n", report.rollback.size(),
                   report.rollback.size() == 1 ? "" : "s");
  }
  for (const RollbackReport &entry : report.rollback) PrintRollbackEntry(entry);
  if (report.stillChanged)
    for (const std::string &change : *report.stillChanged)
      std::fprintf(stderr, "  still changed on the board: %s\n", change.c_str());
  if (!report.unseen.empty()) std::fprintf(stderr, "  not known to be back: %s\n", report.unseen.c_str());
  // The verdict covers more than the entries: it can be incomplete though each one says "held",
  // when the board comparison found a difference or `unseen` is set.
  std::fprintf(stderr, "%s", report.rollbackHeld ? texts.held : texts.incomplete);
}

}  // namespace

nlohmann::json TransactionJson(const TransactionReport &report) {
  nlohmann::json document = {{"applied", report.failed == nullptr}};
  if (report.kind == TransactionKind::SetPairs) {
    nlohmann::json steps = nlohmann::json::array();
    for (const StepReport &step : report.steps) steps.push_back(StepJson(step));
    document["steps"] = steps;
    if (!report.failed) {
      // "applied" is true for a dry run that did not fail as well, so this key is what tells it
      // from a real one.
      document["reachedHardware"] = !report.dryRun;
      if (report.dryRun) document["heldBackWrites"] = report.heldBackWrites;
    }
  }
  if (!report.failed) return document;
  document["failed"] = {{"id", Hex32(report.failed->info.id)},
                        {"name", report.failed->Name()},
                        {"why", report.failure}};
  nlohmann::json rollback = nlohmann::json::array();
  for (const RollbackReport &entry : report.rollback) rollback.push_back(RollbackJson(entry));
  document["rollback"] = rollback;
  document["rollbackHeld"] = report.rollbackHeld;
  // An empty list means the board was compared and nothing differs; a missing key means it could
  // not be compared.
  if (report.stillChanged) document["stillChanged"] = *report.stillChanged;
  if (!report.unseen.empty()) document["notKnownToBeBack"] = report.unseen;
  return document;
}

void PrintTransaction(const TransactionReport &report) {
  PrintSteps(report);
  if (report.failed)
    PrintRollback(report);
  else
    PrintSuccess(report);
}

}  // namespace tools
