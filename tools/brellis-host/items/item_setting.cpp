#include "tools/brellis-host/items/item_setting.h"

#include <cstdio>

#include "tools/brellis-host/items/item_reach.h"

namespace tools {
namespace {

// Which operations make the item take a value, as its SetItem is written.
enum class Takes : uint8_t {
  AnyOperation,      // acts whatever the operation says
  SaveOnly,          // a value kept in a firmware variable: stored, and cached, only on a save
  ApplyOnly,         // reaches the hardware on an apply; a save stores nothing
  SaveForNextStart,  // a save stores it for the next start; an apply sets the running value,
                     // which is what GetItem reads
  StagesPerCore,     // one core selected: staged only; all cores: the staged ratios are written
  Nothing,           // keeps nothing, whatever it is sent
};

// What GetItem answers after a set that worked.
enum class Reads : uint8_t {
  Value,        // the value set
  AlwaysTwo,    // 2, whatever is stored
  ManualWhile,  // 1 ("Manual") whatever is stored, while another overclocking byte is not 0
  OnOrOff,      // 1 for any value but 0
};

struct SettingRow {
  uint32_t id, match;  // as in the reach table: one item, a kind in a group, or a group
  Takes takes;
  Reads reads;
  // What the item can hold at all, beyond the range it describes: its SetItem keeps only part
  // of a wider value (the low byte) or treats a value as another. highest 0: no such limit.
  uint32_t lowest, highest;
  const char *holds;  // how the item takes the values it can hold
};

constexpr uint32_t kOneByte = 0xFF;

// Items first, then kinds, then groups; the first row that matches wins.
constexpr SettingRow kSettings[] = {
    {0x11060007, kExactItem, Takes::AnyOperation, Reads::Value, 0, kOneByte,
     "0..255 (1-255 arms the watchdog with that count, 0 disarms it)"},
    {0x0B060001, kExactItem, Takes::AnyOperation, Reads::Value, 0, kOneByte,
     "0..255 (the item keeps 8 bits)"},
    {0x0406002C, kExactItem, Takes::AnyOperation, Reads::Value, 0, kOneByte,
     "0..255 (one byte into the hardware monitor's temperature input)"},
    {0x13060050, kExactItem, Takes::AnyOperation, Reads::Value, 0, kOneByte,
     "0..255 (the item keeps one byte: 0 off, 1 on)"},
    {kPerformanceCoreSelect, kExactItem, Takes::AnyOperation, Reads::Value, 0, kOneByte,
     "a core index, or 255 for all cores (the item keeps one byte)"},
    {kEfficientCoreSelect, kExactItem, Takes::AnyOperation, Reads::Value, 0, kOneByte,
     "a core index, or 255 for all cores (the item keeps one byte)"},
    {0x10070002, kExactItem, Takes::AnyOperation, Reads::Value, 1, 1,
     "1 asks the firmware for its setup screen at the next start; the item sets that request "
     "whatever the value, so 0 would not cancel it"},
    {0x10080003, kExactItem, Takes::SaveOnly, Reads::Value, 0, 0, ""},
    {0x10080004, kExactItem, Takes::SaveOnly, Reads::Value, 0, 0, ""},
    {0x04070010, kExactItem, Takes::SaveOnly, Reads::Value, 0, 0, ""},
    {0x04070070, kExactItem, Takes::SaveOnly, Reads::Value, 0, 0, ""},
    {0x09060001, kExactItem, Takes::SaveOnly, Reads::AlwaysTwo, 0, 0, ""},
    {0x09080000, kExactItem, Takes::SaveOnly, Reads::ManualWhile, 0, 0, ""},
    {0x0B070000, kAnyOfKind, Takes::SaveOnly, Reads::Value, 0, kOneByte,
     "0..255 (the item's home is one byte of a setup variable)"},
    {0x0B060055, kExactItem, Takes::AnyOperation, Reads::OnOrOff, 0, 0, ""},
    {0x03010011, kExactItem, Takes::Nothing, Reads::Value, 0, 0, ""},
    {0x03060013, kExactItem, Takes::StagesPerCore, Reads::Value, 0, 0, ""},
    {0x03060015, kExactItem, Takes::StagesPerCore, Reads::Value, 0, 0, ""},
    {0x03020027, kExactItem, Takes::ApplyOnly, Reads::Value, 0, 0, ""},
    {0x03020061, kExactItem, Takes::ApplyOnly, Reads::Value, 0, 0, ""},
    {0x03020000, kAnyOfKind, Takes::SaveForNextStart, Reads::Value, 0, 0, ""},
    {0x00000000, kExactItem, Takes::AnyOperation, Reads::Value, 0, 0, ""},  // no row of its own
};

const SettingRow &RowOf(uint32_t id) {
  for (const SettingRow &row : kSettings)
    if ((id & row.match) == row.id) return row;
  return kSettings[sizeof kSettings / sizeof kSettings[0] - 1];
}

// "16 x52", "-50 -5.0 °C": the value with what it stands for.
std::string ValueWithMeaning(const ItemDescriptor &d, uint32_t value) {
  std::string meaning = ValueMeaning(d, value);
  return ValueNumber(d, value) + (meaning.empty() ? "" : " " + meaning);
}

}  // namespace

uint32_t CoreSelectItemOf(uint32_t id) {
  switch (id) {
    case 0x03060013:
      return kPerformanceCoreSelect;
    case 0x03060015:
      return kEfficientCoreSelect;
    default:
      return 0;
  }
}

ValueRefusal CheckValue(const ItemDescriptor &d, uint32_t value) {
  const SettingRow &row = RowOf(d.id);
  if (row.highest != 0 && (value < row.lowest || value > row.highest)) {
    std::string why = std::to_string(value) + " is not a value this item can hold: " + row.holds;
    if (row.highest == kOneByte && value > kOneByte)
      why += "; it would keep only the low byte, " + std::to_string(value & kOneByte);
    return {why, false};
  }
  if (d.id == kPerformanceCoreSelect || d.id == kEfficientCoreSelect) {
    if (value == kAllCores || value < d.count) return {};
    return {"core " + std::to_string(value) + " is not on this board: " +
            (d.count > 0 ? "0.." + std::to_string(d.count - 1) + ", or " : std::string()) +
            "255 for all cores"};
  }
  if (std::string why = RangeRefusal(d, value); !why.empty()) return {why};
  if (d.options && value < d.count && !d.options[value])
    return {"position " + std::to_string(value) + " has no option in this item"};
  return {};
}

ValueRefusal CheckSubItems(const std::vector<SubItem> &current,
                           const std::vector<std::pair<uint32_t, uint32_t>> &pairs) {
  for (const auto &[subId, value] : pairs) {
    const SubItem *sub = nullptr;
    for (const SubItem &s : current)
      if (s.subId == subId) sub = &s;
    char text[128];
    if (!sub) {
      std::snprintf(text, sizeof text, "the item has no sub-item %u", subId);
      return {text};
    }
    if (sub->count > 0 && value >= sub->count) {
      std::snprintf(text, sizeof text, "%s %u is beyond its %u positions (0..%u)",
                    SubItemName(subId).c_str(), value, sub->count, sub->count - 1);
      return {text};
    }
  }
  return {};
}

const char *ReadBackName(ReadBack outcome) {
  switch (outcome) {
    case ReadBack::AsSet:
      return "as-set";
    case ReadBack::NotReadable:
      return "not-readable";
    case ReadBack::Differs:
      return "differs";
    case ReadBack::Expected:
      return "expected";
    case ReadBack::NotTaken:
      return "not-taken";
  }
  return "";
}

ReadBackCheck CompareReadBack(const ItemDescriptor &d, const SetSent &sent, const ItemStatus &now,
                              const std::vector<uint32_t> &blockNow) {
  const SettingRow &row = RowOf(d.id);
  if (row.takes == Takes::Nothing)
    return {ReadBack::NotTaken,
            "nothing was set: this item keeps no value (its GetItem answers with whatever the "
            "host passes in)"};
  if (!ResultSucceeded(now.result)) return {ReadBack::NotReadable, ""};
  const bool save = sent.operation & OPERATION_SAVE, apply = sent.operation & OPERATION_APPLY;

  if (!sent.subItems.empty()) {
    const std::vector<SubItem> subItems = ParseSubItems(blockNow);
    for (const auto &[subId, value] : sent.subItems) {
      const SubItem *sub = nullptr;
      for (const SubItem &s : subItems)
        if (s.subId == subId) sub = &s;
      if (!sub)
        return {ReadBack::Differs, "the read-back has no " + SubItemName(subId) + " sub-item"};
      if (sub->value != value)
        return {ReadBack::Differs, "read back " + SubItemName(subId) + " " +
                                       std::to_string(sub->value) + ", not the " +
                                       std::to_string(value) + " that was set"};
    }
    return {};
  }
  if (!sent.value) return {ReadBack::NotReadable, ""};
  const uint32_t value = *sent.value, got = now.value;

  if (row.takes == Takes::StagesPerCore) {
    const std::string select = ItemIdText(CoreSelectItemOf(d.id));
    if (sent.selectedCore == kAllCores)
      return {ReadBack::Expected,
              "all cores were selected: the ratios staged earlier in this run were written, and "
              "the value given is not used; select one core (" +
                  select + ") to read its ratio"};
    if (got != value)
      return {ReadBack::NotTaken,
              "only staged for core " + std::to_string(sent.selectedCore.value_or(0)) +
                  ", not written: the item writes its staged ratios when all cores are selected (" +
                  select + " set to 255) and it is set again in the same run"};
    return {};
  }

  const bool matches = row.reads == Reads::OnOrOff ? got == (value != 0 ? 1u : 0u) : got == value;
  if (matches) return {};
  if (row.takes == Takes::SaveOnly && !save)
    return {ReadBack::NotTaken, "nothing was stored: this item keeps a value only with --save"};
  if (row.takes == Takes::ApplyOnly && !apply)
    return {ReadBack::NotTaken,
            "nothing was set: this item takes a value only with --apply, and stores none"};
  if (row.takes == Takes::SaveForNextStart && !apply)
    return {ReadBack::Expected, "stored for the next start; the running value stays " +
                                    ValueWithMeaning(d, got) + " until then (--apply sets it now)"};
  if (row.reads == Reads::AlwaysTwo)
    return {ReadBack::Expected,
            "stored; this item always reads back 2, so what it stored cannot be read back"};
  if (row.reads == Reads::ManualWhile && got == 1)
    return {ReadBack::Expected,
            "stored; the item reads 1 \"Manual\", whatever it stores, while the overclocking "
            "settings byte at offset 330 is not 0"};
  return {ReadBack::Differs, "read back " + ValueWithMeaning(d, got) + ", not the " +
                                 ValueWithMeaning(d, value) + " that was set"};
}

}  // namespace tools
