// How the host tool words an item's result, value and range for people.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "framework/item_model.h"

namespace tools {

std::string ResultText(int32_t result);
// The result's constant names, as a host author writes them ("RESULT_DONE|RESULT_IS_DEFAULT").
std::string ResultName(int32_t result);
// Whether a host would count the answer as carried out.
bool ResultSucceeded(int32_t result);
// The option text, or the quantity a scale position stands for; empty when neither applies.
std::string ValueMeaning(const ItemDescriptor &d, uint32_t value);
std::string RangeText(const ItemDescriptor &d);
// Why a host should not send this value, or empty when it lies in the item's range:
// an option index below `count`, a scale position below `count` (position p stands
// for minimum + p x step), a reading's quantity within lowLimit..highLimit.
// Items that describe no range (count 0) take any value.
std::string RangeRefusal(const ItemDescriptor &d, uint32_t value);

}  // namespace tools
