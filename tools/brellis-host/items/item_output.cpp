#include "tools/brellis-host/items/item_output.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/brellis-host/items/item_text.h"
#include "tools/shared/json_output.h"

namespace tools {
namespace {

// Right-aligned to a width in characters: "°" is two bytes but one column.
std::string PadLeft(const std::string &text, size_t width) {
  size_t columns = 0;
  for (unsigned char c : text) columns += (c & 0xC0) != 0x80;
  return std::string(columns < width ? width - columns : 0, ' ') + text;
}

// A data-block item answers in its sub-items, not in value.
bool HasValue(const ItemDescriptor &d, const ItemStatus &s) {
  return s.result != RESULT_NO_ANSWER && s.result != RESULT_NOT_SUPPORTED && !IsDataBlockItem(d);
}

// "offset 949 = -50 mV (0..1998)": one sub-item as the table and the one-line answers show it.
std::string SubItemText(const SubItem &sub) {
  std::string meaning = SubItemMeaning(sub);
  std::string text = SubItemName(sub.subId) + " " + std::to_string(sub.value);
  if (!meaning.empty()) text += " = " + meaning;
  if (sub.count > 0) text += " (0.." + std::to_string(sub.count - 1) + ")";
  return text;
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
      if (HasValue(d, *row.status)) {
        value = ValueNumber(d, row.status->value);
        meaning = ValueMeaning(d, row.status->value);
      }
    }
    std::printf("%08X    %-40s  %12s  %-26s  %-16s  %s\n", d.id, row.item->Name(), value.c_str(),
                meaning.c_str(), result.c_str(), RangeText(d).c_str());
    if (HasSubItemList(d)) {
      for (const SubItem &sub : ParseSubItems(row.block))
        std::printf("            - %s\n", SubItemText(sub).c_str());
    } else if (!row.block.empty()) {
      std::printf("            - %s\n", BlockWordsText(row.block).c_str());
    }
  }
}

std::string ItemWording(const HostItem &item) { return ItemIdText(item.info.id) + " " + item.Name(); }

void PrintItemLine(const HostItem &item, const ItemStatus &status, const char *prefix,
                   const std::vector<uint32_t> &block) {
  std::printf("%s: %s%s", ItemWording(item).c_str(), prefix, ResultText(status.result).c_str());
  if (HasValue(item.info, status)) {
    std::string meaning = ValueMeaning(item.info, status.value);
    std::printf(", value %s%s%s", ValueNumber(item.info, status.value).c_str(),
                meaning.empty() ? "" : " ", meaning.c_str());
  }
  std::printf("\n");
  if (HasSubItemList(item.info)) {
    for (const SubItem &sub : ParseSubItems(block)) std::printf("  %s\n", SubItemText(sub).c_str());
  } else if (!block.empty()) {
    std::printf("  %s\n", BlockWordsText(block).c_str());
  }
}

void PrintReadings(std::FILE *out, const std::vector<ItemRow> &rows) {
  size_t width = 0;
  for (const auto &row : rows) width = std::max(width, std::string(row.item->Name()).size() + 1);
  for (const auto &row : rows) {
    const ItemDescriptor &d = row.item->info;
    std::string label = std::string(row.item->Name()) + ":";
    if (!row.status || !HasValue(d, *row.status) || !ResultSucceeded(row.status->result)) {
      std::fprintf(out, "%-*s  %s\n", static_cast<int>(width), label.c_str(),
                   row.status ? ResultText(row.status->result).c_str() : "-");
      continue;
    }
    const uint32_t value = row.status->value;
    std::fprintf(out, "%-*s  %s  (%s)%s\n", static_cast<int>(width), label.c_str(),
                 PadLeft(ReadingText(d, value), 12).c_str(), ReadingLimits(d).c_str(),
                 ReadingWithinLimits(d, value) ? "" : "  ALARM");
  }
}

nlohmann::json ValueJson(const ItemDescriptor &d, uint32_t value) {
  return IsSignedValue(d) ? nlohmann::json(static_cast<int32_t>(value)) : nlohmann::json(value);
}

nlohmann::json ResultJson(int32_t result) {
  return {{"result", Hex32(static_cast<uint32_t>(result))}, {"resultName", ResultName(result)}};
}

nlohmann::json ItemJson(const ItemDescriptor &d, const std::optional<ItemStatus> &status,
                        const std::vector<uint32_t> &block) {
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
    // A position without an option is null (a null text cannot become a JSON string).
    for (uint32_t i = 0; i < d.count; ++i)
      options.push_back(d.options[i] ? nlohmann::json(d.options[i]) : nlohmann::json(nullptr));
    j["options"] = options;
  }
  if (status) {
    j.update(ResultJson(status->result));
    if (HasValue(d, *status)) {
      j["value"] = ValueJson(d, status->value);
      j["meaning"] = ValueMeaning(d, status->value);
    }
  }
  if (IsDataBlockItem(d) && status && !HasSubItemList(d)) {
    nlohmann::json words = nlohmann::json::array();
    for (uint32_t word : block) words.push_back(Hex32(word));
    j["data"] = words;
  }
  if (HasSubItemList(d) && status) {
    nlohmann::json subItems = nlohmann::json::array();
    for (const SubItem &sub : ParseSubItems(block))
      subItems.push_back({{"subId", sub.subId},
                          {"name", SubItemName(sub.subId)},
                          {"value", sub.value},
                          {"meaning", SubItemMeaning(sub)},
                          {"flags", Hex32(sub.flags)},
                          {"defaultValue", sub.defaultValue},
                          {"minimum", sub.minimum},
                          {"step", sub.step},
                          {"count", sub.count}});
    j["subItems"] = subItems;
  }
  if (ReadingUnit unit = UnitOf(d); unit != ReadingUnit::None) {
    // Degrees with their decimal; RPM and millivolts stay whole numbers.
    auto quantity = [unit](uint32_t v) {
      return unit == ReadingUnit::Celsius ? nlohmann::json(ReadingQuantity(unit, v))
                                          : nlohmann::json(v);
    };
    j["unit"] = UnitSymbol(unit);
    j["lowLimitQuantity"] = quantity(d.lowLimit);
    j["highLimitQuantity"] = quantity(d.highLimit);
    if (status && HasValue(d, *status)) j["quantity"] = quantity(status->value);
  }
  return j;
}

}  // namespace tools
