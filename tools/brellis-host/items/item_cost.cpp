#include "tools/brellis-host/items/item_cost.h"

#include <cstdio>
#include <string>

namespace tools {
namespace {

std::string DurationText(double microseconds) {
  char text[32];
  if (microseconds >= 1e6)
    std::snprintf(text, sizeof text, "%.2f s", microseconds / 1e6);
  else if (microseconds >= 1e3)
    std::snprintf(text, sizeof text, "%.2f ms", microseconds / 1e3);
  else
    std::snprintf(text, sizeof text, "%.0f us", microseconds);
  return text;
}

}  // namespace

void PrintItemCosts(const std::vector<ItemCost> &costs, const sim::CostTable &t) {
  std::printf(
      "Modelled time on the real board (port or MSR access %.0f us, map %.0f us, unmap %.0f us, "
      "allocation %.0f us, software SMI %.0f us, and every wait)\n\n",
      t.portAccess, t.map, t.unmap, t.allocation, t.softwareSmi);
  std::printf("%-8s  %-40s %10s %10s %10s %10s\n", "id", "name", "load", "first get", "next get",
              "set");
  double load = 0, first = 0;
  for (const ItemCost &c : costs) {
    std::printf("%08X  %-40.40s %10s %10s %10s %10s\n", c.item->info.id, c.item->Name(),
                DurationText(c.load.Microseconds()).c_str(), DurationText(c.firstGet).c_str(),
                DurationText(c.repeatedGet).c_str(), c.set ? DurationText(*c.set).c_str() : "-");
    load += c.load.Microseconds();
    first += c.firstGet;
  }
  std::printf("\n%zu items: load %s, every first GetItem %s\n", costs.size(),
              DurationText(load).c_str(), DurationText(first).c_str());
}

nlohmann::json ItemCostsJson(const std::vector<ItemCost> &costs) {
  nlohmann::json items = nlohmann::json::array();
  char id[16];
  for (const ItemCost &c : costs) {
    std::snprintf(id, sizeof id, "%08X", c.item->info.id);
    nlohmann::json j = {{"id", id},
                        {"name", c.item->Name()},
                        {"loadMicroseconds", c.load.Microseconds()},
                        {"firstGetMicroseconds", c.firstGet},
                        {"repeatedGetMicroseconds", c.repeatedGet}};
    if (c.set) j["setMicroseconds"] = *c.set;
    items.push_back(j);
  }
  return items;
}

}  // namespace tools
