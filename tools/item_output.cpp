#include "tools/item_output.h"

#include <cstdio>
#include <string>

#include "tools/item_text.h"
#include "tools/json_output.h"

namespace tools {
namespace {

bool HasValue(const ItemStatus &s) {
  return s.result != RESULT_NO_ANSWER && s.result != RESULT_NOT_SUPPORTED;
}

}  // namespace

void PrintItemTable(const std::vector<ItemRow> &rows) {
  std::printf("%-10s  %-40s  %12s  %-26s  %-16s  %s\n", "ID", "NAME", "VALUE", "MEANING", "RESULT",
              "RANGE");
  for (const auto &row : rows) {
    const ItemDescriptor &d = row.item->info;
    std::string value = "-", meaning, result = "-";
    if (row.status) {
      result = ResultText(row.status->result);
      if (HasValue(*row.status)) {
        value = std::to_string(row.status->value);
        meaning = ValueMeaning(d, row.status->value);
      }
    }
    std::printf("%08X    %-40s  %12s  %-26s  %-16s  %s\n", d.id, row.item->Name(), value.c_str(),
                meaning.c_str(), result.c_str(), RangeText(d).c_str());
  }
}

void PrintItemLine(const HostItem &item, const ItemStatus &status, const char *prefix) {
  std::printf("%08X %s: %s%s", item.info.id, item.Name(), prefix,
              ResultText(status.result).c_str());
  if (HasValue(status)) {
    std::string meaning = ValueMeaning(item.info, status.value);
    std::printf(", value %u%s%s", status.value, meaning.empty() ? "" : " ", meaning.c_str());
  }
  std::printf("\n");
}

nlohmann::json ResultJson(int32_t result) {
  // The cast keeps the bit pattern of a negative code: -1 is passed to Hex32 as 0xFFFFFFFF.
  return {{"result", Hex32(static_cast<uint32_t>(result))}, {"resultName", ResultName(result)}};
}

nlohmann::json ItemJson(const ItemDescriptor &d, const std::optional<ItemStatus> &status) {
  nlohmann::json j;
  j["id"] = Hex32(d.id);
  j["name"] = d.name ? d.name : "";
  j["flags"] = Hex32(d.flags);
  j["defaultValue"] = d.defaultValue;
  j["minimum"] = d.minimum;
  j["step"] = d.step;
  j["count"] = d.count;
  j["lowLimit"] = d.lowLimit;
  j["highLimit"] = d.highLimit;
  if (d.options) {
    nlohmann::json options = nlohmann::json::array();
    // A position without an option is a JSON null, not a string.
    for (uint32_t i = 0; i < d.count; ++i)
      options.push_back(d.options[i] ? nlohmann::json(d.options[i]) : nlohmann::json());
    j["options"] = options;
  }
  if (status) {
    j.update(ResultJson(status->result));
    if (HasValue(*status)) {
      j["value"] = status->value;
      j["meaning"] = ValueMeaning(d, status->value);
    }
  }
  return j;
}

}  // namespace tools
