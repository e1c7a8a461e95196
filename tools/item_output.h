// How brellis-host shows items: the table, the one-line answers of get and set, and JSON.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "tools/plugin_host.h"

namespace tools {

// An item with the answer of its GetItem, when it was read.
struct ItemRow {
  const HostItem *item;
  std::optional<ItemStatus> status;
};

void PrintItemTable(const std::vector<ItemRow> &rows);
// "10080003 Name: done, value 1 "on"".
void PrintItemLine(const HostItem &item, const ItemStatus &status, const char *prefix = "");

nlohmann::json ItemJson(const ItemDescriptor &d, const std::optional<ItemStatus> &status);
// The result code as a hexadecimal string and its constant names.
nlohmann::json ResultJson(int32_t result);

}  // namespace tools
