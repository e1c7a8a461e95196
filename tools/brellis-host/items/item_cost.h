// brellis-host --cost: what each item's work would take on the real board, by the board's
// cost model.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "sim/cost_model.h"
#include "tools/brellis-host/items/plugin_host.h"

namespace tools {

struct ItemCost {
  const HostItem *item;
  sim::ModelledTime load;  // its constructor and registration, and what went before
  double firstGet;         // microseconds
  double repeatedGet;
  std::optional<double> set;  // none for readings, which take no value
};

void PrintItemCosts(const std::vector<ItemCost> &costs, const sim::CostTable &table);
nlohmann::json ItemCostsJson(const std::vector<ItemCost> &costs);

}  // namespace tools
