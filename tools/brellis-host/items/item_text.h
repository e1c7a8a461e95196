// How the host tool words an item's result, value and range for people.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brellis/item_model.h"

namespace tools {

// One sub-item of a data-block item (kind 0x0D): seven words, the first of a descriptor, with
// the current value where the descriptor has its name. A block ends with kSubItemListEnd.
struct SubItem {
  uint32_t subId, value, flags, defaultValue, minimum, step, count;
};
inline constexpr uint32_t kSubItemListEnd = 0xFFFFFFFFu;
inline constexpr uint32_t kSubItemWords = 7;

// The block a data-block item's SetItem takes: (subId, value) pairs, then kSubItemListEnd.
std::vector<uint32_t> SubItemBlock(const std::vector<std::pair<uint32_t, uint32_t>> &pairs);

bool IsDataBlockItem(const ItemDescriptor &d);
// Whether the item's block is a list of sub-items: the internal-voltage items of group 0x03.
// The other data-block items (the fan switches of group 0x04) carry data of their own.
bool HasSubItemList(const ItemDescriptor &d);
// "data 00000001 0000001F ...": a block that is not a sub-item list, word by word, without
// its trailing zero words and at most eight of them.
std::string BlockWordsText(const std::vector<uint32_t> &block);
// The sub-items of a block as the item returned it, up to the end marker or the block's end.
std::vector<SubItem> ParseSubItems(const std::vector<uint32_t> &block);
// "offset", "target", "mode", or "sub-item N".
std::string SubItemName(uint32_t subId);
// A voltage sub-item's value in millivolts (offsets signed); empty for other sub-items.
std::string SubItemMeaning(const SubItem &s);

// "10080003": an item id as the tools print it and the command line takes it.
std::string ItemIdText(uint32_t id);

std::string ResultText(int32_t result);
// The result's constant names, as a host author writes them ("RESULT_DONE|RESULT_IS_DEFAULT").
std::string ResultName(int32_t result);
// Whether a host would count the answer as carried out.
bool ResultSucceeded(int32_t result);
// The option text, or the quantity a scale position stands for (a multiplier for the ratio
// items, millivolts for voltages, offsets signed); empty when neither applies.
std::string ValueMeaning(const ItemDescriptor &d, uint32_t value);
std::string RangeText(const ItemDescriptor &d);
// Why a host should not send this value, or empty when it lies in the item's range:
// an option index below `count`, a scale position below `count` (position p stands
// for minimum + p x step), a reading's quantity within lowLimit..highLimit.
// Items that describe no range (count 0) take any value.
std::string RangeRefusal(const ItemDescriptor &d, uint32_t value);

// Readings in their units, as the kind in the id's bits 23-16 names them: temperatures
// (0x03) in tenths of a degree Celsius, signed; fan speeds (0x04) in RPM; voltages (0x02)
// in millivolts. Other readings have no unit.
enum class ReadingUnit { None, Celsius, Rpm, Millivolts };
ReadingUnit UnitOf(const ItemDescriptor &d);
// A reading of the hardware monitor: a reading with a unit (the default core ratio, a reading
// too, is not one).
inline bool IsSensorReading(const ItemDescriptor &d) { return UnitOf(d) != ReadingUnit::None; }
const char *UnitSymbol(ReadingUnit unit);  // "°C", "RPM", "mV", ""
// The quantity in its unit: -10.0 for a temperature of 0xFFFFFF9C tenths, 1500 for 1500 RPM.
double ReadingQuantity(ReadingUnit unit, uint32_t value);
// "+45.0 °C", "1500 RPM", "12000 mV"; the plain number for a reading without a unit.
std::string ReadingText(const ItemDescriptor &d, uint32_t value);
// "low = +35.0 °C, high = +105.0 °C".
std::string ReadingLimits(const ItemDescriptor &d);
// Whether a reading lies within lowLimit..highLimit (temperatures compared signed).
bool ReadingWithinLimits(const ItemDescriptor &d, uint32_t value);

// Whether the item's value is a signed quantity (the temperatures): its 32 bits are then shown
// as -50, not 4294967246.
bool IsSignedValue(const ItemDescriptor &d);
// The value as a number in the item's own sense: "-50" for a signed reading, "300" otherwise.
std::string ValueNumber(const ItemDescriptor &d, uint32_t value);

}  // namespace tools
