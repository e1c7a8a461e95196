// The one engine behind every command that writes several item settings as one transaction
// (`set` with ID=VALUE pairs, `apply` of a profile): the planned writes in their order, each read
// back, and on a failure every item sent anything put back as it was, in reverse order, and
// read back again. It prints nothing; its report goes to the renderers of transaction_report.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/brellis-host/transaction/transaction_report.h"

namespace tools {

// An item the transaction may change: how it is read and put back, and what it held before.
struct TouchedItem {
  const HostItem *item = nullptr;
  ProfileRule rule{};  // its role, and the operation a rollback writes it with
  Setting before;
  bool readable = true;    // `before` could be read; else `unreadable` says why
  std::string unreadable;
  // Operation bits the writes carry whose effect no GetItem reads (the OCMR copy a regulator
  // rail stores with OPERATION_SAVE): a rollback writes the old value there too, as the item
  // stores it.
  uint32_t unreadBits = 0;
};

// One write of the forward pass.
struct TransactionStep {
  size_t touched = 0;  // its item, in TransactionPlan::items
  ProfileRule rule{};  // the role and operation it is written with
  Setting target;
  std::string given;  // the pairs as typed (set)
};

struct TransactionPlan {
  TransactionKind kind = TransactionKind::Profile;
  std::vector<TouchedItem> items;  // in the order first written
  std::vector<TransactionStep> steps;
  bool dryRun = false;  // the Linux driver holds the writes back: no read-back is judged
  // The whole board's state where the backend can show it (the simulated board): taken before
  // the first write and after a rollback, so that the rollback holds only when nothing the
  // items reach, read back or not, is left changed.
  std::function<nlohmann::json()> boardState;
};

TransactionReport RunTransaction(const PluginHost &plugin, const TransactionPlan &plan);

}  // namespace tools
