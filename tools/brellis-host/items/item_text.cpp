#include "tools/brellis-host/items/item_text.h"

#include <cinttypes>
#include <cstdio>

#include "tools/brellis-host/items/item_encoding.h"

namespace tools {
namespace {

// The millivolts a position of a voltage scale stands for.
std::string Millivolts(uint32_t minimum, uint32_t step, uint32_t position, bool withSign) {
  char text[48];
  if ((minimum >> 24) == kTenMicrovoltMark) {
    uint64_t q = Quantity(minimum) + static_cast<uint64_t>(position) * step;
    if (q % 100 == 0)
      std::snprintf(text, sizeof text, "%" PRIu64 " mV", q / 100);
    else
      std::snprintf(text, sizeof text, "%" PRIu64 ".%02" PRIu64 " mV", q / 100, q % 100);
  } else {
    int64_t mv = SignedQuantity(minimum) + static_cast<int64_t>(position) * step;
    std::snprintf(text, sizeof text, withSign ? "%+" PRId64 " mV" : "%" PRId64 " mV", mv);
  }
  return text;
}

// Readings pass the measured quantity itself, not a position (the sensors' own units).
bool IsVoltageScale(const ItemDescriptor &d) {
  return Kind(d.id) == kKindVoltage && d.count > 1 && d.step > 0 && !d.options &&
         !(d.flags & ITEM_FLAG_READING);
}

bool IsRatioScale(const ItemDescriptor &d) {
  return IsRatioItem(d.id) && d.count > 1 && d.step > 0 && !d.options;
}

}  // namespace

std::string ItemIdText(uint32_t id) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", id);
  return text;
}

bool IsDataBlockItem(const ItemDescriptor &d) { return Kind(d.id) == kKindDataBlock; }

bool HasSubItemList(const ItemDescriptor &d) { return IsDataBlockItem(d) && d.id >> 24 == 0x03; }

std::string BlockWordsText(const std::vector<uint32_t> &block) {
  // Trailing zero words are the unused rest of the host's buffer.
  size_t used = block.size();
  while (used > 0 && block[used - 1] == 0) --used;
  constexpr size_t kShown = 8;
  std::string text = "data";
  for (size_t i = 0; i < used && i < kShown; ++i) {
    char hex[12];
    std::snprintf(hex, sizeof hex, " %08X", block[i]);
    text += hex;
  }
  if (used == 0) text += " all zero";
  if (used > kShown) text += " ... (" + std::to_string(used) + " words)";
  return text;
}

std::vector<uint32_t> SubItemBlock(const std::vector<std::pair<uint32_t, uint32_t>> &pairs) {
  std::vector<uint32_t> words;
  for (const auto &[subId, value] : pairs) words.insert(words.end(), {subId, value});
  words.push_back(kSubItemListEnd);
  return words;
}

std::vector<SubItem> ParseSubItems(const std::vector<uint32_t> &block) {
  std::vector<SubItem> items;
  for (size_t at = 0; at < block.size() && block[at] != kSubItemListEnd; at += kSubItemWords) {
    if (at + kSubItemWords > block.size()) break;
    items.push_back({block[at], block[at + 1], block[at + 2], block[at + 3], block[at + 4],
                     block[at + 5], block[at + 6]});
  }
  return items;
}

std::string SubItemName(uint32_t subId) {
  switch (subId) {
    case 0:
      return "offset";
    case 1:
      return "target";
    case 2:
      return "mode";
    default:
      return "sub-item " + std::to_string(subId);
  }
}

std::string SubItemMeaning(const SubItem &s) {
  switch (s.subId) {
    case 0:  // offsets are signed, whatever their range starts at
      return Millivolts(s.minimum, s.step, s.value, true);
    case 1:  // position 0 asks for no target voltage at all
      return s.value == 0 ? "none" : Millivolts(s.minimum, s.step, s.value, false);
    default:
      return "";
  }
}

std::string ResultText(int32_t result) {
  switch (result) {
    case RESULT_DONE:
      return "done";
    case RESULT_DONE | RESULT_IS_DEFAULT:
      return "done (default)";
    case RESULT_FAILED:
      return "failed";
    case RESULT_NOT_SUPPORTED:
      return "not supported";
    case RESULT_BUFFER_TOO_SMALL:
      return "buffer too small";
    case RESULT_NO_ANSWER:
      return "no answer";
    default:
      return "result " + std::to_string(result);
  }
}

std::string ResultName(int32_t result) {
  switch (result) {
    case RESULT_DONE:
      return "RESULT_DONE";
    case RESULT_DONE | RESULT_IS_DEFAULT:
      return "RESULT_DONE|RESULT_IS_DEFAULT";
    case RESULT_FAILED:
      return "RESULT_FAILED";
    case RESULT_NOT_SUPPORTED:
      return "RESULT_NOT_SUPPORTED";
    case RESULT_BUFFER_TOO_SMALL:
      return "RESULT_BUFFER_TOO_SMALL";
    case RESULT_NO_ANSWER:
      return "RESULT_NO_ANSWER";
    default:
      return "";
  }
}

bool ResultSucceeded(int32_t result) { return (result & ~RESULT_IS_DEFAULT) == RESULT_DONE; }

std::string ValueMeaning(const ItemDescriptor &d, uint32_t value) {
  if (d.options) {
    if (value < d.count && d.options[value]) return std::string("\"") + d.options[value] + "\"";
    return "(no such option)";
  }
  if (IsRatioScale(d) || IsVoltageScale(d)) {
    if (value >= d.count) return "(beyond the scale)";
    if (IsVoltageScale(d))
      return Millivolts(d.minimum, d.step, value, SignedQuantity(d.minimum) < 0);
    return "x" + std::to_string(Quantity(d.minimum) + static_cast<uint64_t>(value) * d.step);
  }
  if (d.flags & ITEM_FLAG_READING)
    return UnitOf(d) == ReadingUnit::None ? "" : ReadingText(d, value);
  if (d.count == 2 && d.step == 1 && Quantity(d.minimum) == 0)
    return value == 0 ? "off" : value == 1 ? "on" : "(beyond the switch)";
  if (d.count > 1 && d.step > 0) {
    if (value >= d.count) return "(beyond the scale)";
    uint64_t q = Quantity(d.minimum) + static_cast<uint64_t>(value) * d.step;
    return "= " + std::to_string(q);
  }
  return "";
}

std::string RangeText(const ItemDescriptor &d) {
  char text[96] = "";
  if (IsRatioScale(d)) {
    std::snprintf(text, sizeof text, "%s0..%u (x%u..x%u)",
                  d.flags & ITEM_FLAG_READING ? "reading " : "", d.count - 1, Quantity(d.minimum),
                  Quantity(d.minimum) + (d.count - 1) * d.step);
  } else if ((d.flags & ITEM_FLAG_READING) && UnitOf(d) != ReadingUnit::None) {
    return "reading " + ReadingLimits(d);
  } else if (d.flags & ITEM_FLAG_READING) {
    std::snprintf(text, sizeof text, "reading %u..%u", d.lowLimit, d.highLimit);
  } else if (d.options) {
    std::snprintf(text, sizeof text, "%u options", d.count);
  } else if (IsVoltageScale(d)) {
    bool withSign = SignedQuantity(d.minimum) < 0;
    std::snprintf(text, sizeof text, "0..%u (%s..%s)", d.count - 1,
                  Millivolts(d.minimum, d.step, 0, withSign).c_str(),
                  Millivolts(d.minimum, d.step, d.count - 1, withSign).c_str());
  } else if (d.count > 0 && d.step > 0 && Quantity(d.minimum) != 0) {
    std::snprintf(text, sizeof text, "0..%u (%u + p*%u)", d.count - 1, Quantity(d.minimum), d.step);
  } else if (d.count > 0) {
    std::snprintf(text, sizeof text, "0..%u", d.count - 1);
  }
  return text;
}

std::string RangeRefusal(const ItemDescriptor &d, uint32_t value) {
  if (d.count == 0) return "";
  char text[160] = "";
  if (d.options) {
    if (value >= d.count)
      std::snprintf(text, sizeof text, "%u is not an option of this item (0..%u)", value,
                    d.count - 1);
  } else if (d.flags & ITEM_FLAG_READING) {
    if (value < d.lowLimit || value > d.highLimit)
      std::snprintf(text, sizeof text, "%u is outside the reading's range %u..%u", value,
                    d.lowLimit, d.highLimit);
  } else if (value >= d.count) {
    // The range as the item's own terms give it: a raw 24-bit quantity means nothing to a user.
    std::snprintf(text, sizeof text, "position %u is beyond the item's %u positions: ", value,
                  d.count);
    return text + RangeText(d);
  }
  return text;
}

ReadingUnit UnitOf(const ItemDescriptor &d) {
  if (!(d.flags & ITEM_FLAG_READING)) return ReadingUnit::None;
  switch (Kind(d.id)) {
    case 0x03:
      return ReadingUnit::Celsius;
    case 0x04:
      return ReadingUnit::Rpm;
    case 0x02:
      return ReadingUnit::Millivolts;
    default:
      return ReadingUnit::None;
  }
}

const char *UnitSymbol(ReadingUnit unit) {
  switch (unit) {
    case ReadingUnit::Celsius:
      return "\u00B0C";
    case ReadingUnit::Rpm:
      return "RPM";
    case ReadingUnit::Millivolts:
      return "mV";
    case ReadingUnit::None:
      break;
  }
  return "";
}

double ReadingQuantity(ReadingUnit unit, uint32_t value) {
  if (unit == ReadingUnit::Celsius) return static_cast<int32_t>(value) / 10.0;
  return value;
}

namespace {

std::string QuantityText(ReadingUnit unit, uint32_t value) {
  char text[48];
  if (unit == ReadingUnit::Celsius) {
    // One decimal from the tenths themselves, so that no rounding creeps in.
    int64_t tenths = static_cast<int32_t>(value);
    uint64_t magnitude = tenths < 0 ? -tenths : tenths;
    std::snprintf(text, sizeof text, "%c%llu.%llu %s", tenths < 0 ? '-' : '+',
                  static_cast<unsigned long long>(magnitude / 10),
                  static_cast<unsigned long long>(magnitude % 10), UnitSymbol(unit));
  } else if (unit == ReadingUnit::None) {
    std::snprintf(text, sizeof text, "%u", value);
  } else {
    std::snprintf(text, sizeof text, "%u %s", value, UnitSymbol(unit));
  }
  return text;
}

}  // namespace

std::string ReadingText(const ItemDescriptor &d, uint32_t value) {
  return QuantityText(UnitOf(d), value);
}

std::string ReadingLimits(const ItemDescriptor &d) {
  ReadingUnit unit = UnitOf(d);
  return "low = " + QuantityText(unit, d.lowLimit) + ", high = " + QuantityText(unit, d.highLimit);
}

bool ReadingWithinLimits(const ItemDescriptor &d, uint32_t value) {
  if (UnitOf(d) == ReadingUnit::Celsius) {
    auto v = static_cast<int32_t>(value);
    return v >= static_cast<int32_t>(d.lowLimit) && v <= static_cast<int32_t>(d.highLimit);
  }
  return value >= d.lowLimit && value <= d.highLimit;
}

bool IsSignedValue(const ItemDescriptor &d) { return UnitOf(d) == ReadingUnit::Celsius; }

std::string ValueNumber(const ItemDescriptor &d, uint32_t value) {
  return IsSignedValue(d) ? std::to_string(static_cast<int32_t>(value)) : std::to_string(value);
}

}  // namespace tools
