// What a settings transaction did (each write, its read-back, the rollback), and how the host
// tool shows it: text for people, one JSON document for programs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/brellis-host/items/item_setting.h"
#include "tools/brellis-host/transaction/settings_transaction.h"

namespace tools {

// Which command the transaction is of: the two judge a read-back differently and word their
// summaries in their own terms.
enum class TransactionKind : uint8_t {
  SetPairs,  // set ID=VALUE ...: each SetItem as given, judged by the item's own read-back rules
  Profile,   // apply: each setting in its role, read back exactly, and again after the last write
};

// One write of the forward pass.
struct StepReport {
  const HostItem *item = nullptr;
  std::string given;              // the pairs as typed (set)
  std::optional<uint32_t> value;  // what was written, when it is one value
  ItemStatus answer{};            // the SetItem's answer (the last one of a per-core write)
  // Set pairs: how the item's read-back compares with what was sent (not judged on a dry run
  // or after a failed SetItem).
  ReadBackCheck check;
  bool judged = false;    // set pairs: the read-back was compared (the SetItem succeeded)
  bool readBack = false;  // written and read back as it should
};

// One item put back after a failure.
struct RollbackReport {
  const HostItem *item = nullptr;
  ProfileRule rule{};
  Setting before;      // what it was written back to
  bool known = true;   // `before` could be read before the transaction
  Setting now;         // what it reads after the write-back, when it could be read
  bool held = false;   // it reads as before
  std::string why;     // when it does not
  std::string writeBackFailed;  // why its write-back failed, when it did but it reads as before
  const char *notUndone = "";  // what putting it back does not restore
  std::string unread;          // a note on what was written where no GetItem reads
};

struct TransactionReport {
  TransactionKind kind = TransactionKind::Profile;
  std::vector<StepReport> steps;
  const HostItem *failed = nullptr;  // the item whose write or read-back failed, if one did
  std::string failedGiven;           // its pairs as typed (set)
  std::string failure;
  std::vector<RollbackReport> rollback;  // in the order put back
  // Where the board's whole state can be seen: what differs from before the transaction after
  // the rollback ("regulators.cpu[0x1E]: 0x00 before, 0x20 now"); unset where it cannot.
  std::optional<std::vector<std::string>> stillChanged;
  // Where it cannot: why the rollback is not known to hold though every item reads as before
  // (a write-back failed, or a write leaves what no rollback undoes).
  std::string unseen;
  bool rollbackHeld = true;
  bool dryRun = false;        // the Linux driver held the writes back
  size_t heldBackWrites = 0;  // on a dry run
  size_t pairs = 0;           // set: the pairs given
};

nlohmann::json TransactionJson(const TransactionReport &report);
// The steps on standard output; a failure and its rollback on standard error.
void PrintTransaction(const TransactionReport &report);

}  // namespace tools
