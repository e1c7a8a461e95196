// How the host tool words an item's result, value and range for people.
#pragma once
#include <cstdint>
#include <string>

#include "framework/item_model.h"

namespace tools {

std::string ResultText(int32_t result);
// The option text, or the quantity a scale position stands for; empty when neither applies.
std::string ValueMeaning(const ItemDescriptor &d, uint32_t value);
std::string RangeText(const ItemDescriptor &d);

}  // namespace tools
