// How brellis-host shows items: the table, the one-line answers of get and set, and JSON.
#pragma once
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/brellis-host/items/plugin_host.h"

namespace tools {

// An item with the answer of its GetItem, when it was read.
// A data-block item also has the words its GetItem placed in the buffer.
struct ItemRow {
  const HostItem *item;
  std::optional<ItemStatus> status;
  std::vector<uint32_t> block;
};

// A data-block item's sub-items follow its row, one indented line each.
void PrintItemTable(const std::vector<ItemRow> &rows);
// "03020019 DRAM Voltage": how every line and message of the tool names an item.
std::string ItemWording(const HostItem &item);
// "10080003 Name: done, value 1 "on"", then a data-block item's sub-items.
void PrintItemLine(const HostItem &item, const ItemStatus &status, const char *prefix = "",
                   const std::vector<uint32_t> &block = {});

// The readings as the sensors tool shows them, one line each: name, the reading in its
// unit, its limits, and ALARM beyond them ("no answer" and the like when it gave none).
void PrintReadings(std::FILE *out, const std::vector<ItemRow> &rows);

// A reading also carries its unit, its quantity in that unit and its limits in it.
nlohmann::json ItemJson(const ItemDescriptor &d, const std::optional<ItemStatus> &status,
                        const std::vector<uint32_t> &block = {});
// The value as JSON holds it: a signed reading as a negative number where it is one.
nlohmann::json ValueJson(const ItemDescriptor &d, uint32_t value);
// The result code as a hexadecimal string and its constant names.
nlohmann::json ResultJson(int32_t result);

}  // namespace tools
