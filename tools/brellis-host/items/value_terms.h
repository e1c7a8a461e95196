// Values typed in an item's own terms: an option's text ("Auto"), on/off, a ratio ("x52"), a
// voltage ("1250mV", "-75mV") or a frequency ("100MHz"), turned into the position the item
// takes; and the other way round, a value as a person reads it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "brellis/item_model.h"
#include "tools/brellis-host/items/item_text.h"

namespace tools {

// The item's value for `text`: a raw number (decimal, or hexadecimal after 0x), or the value
// in the item's terms. Throws UsageError saying what the item takes when it is neither, or
// when a quantity falls between the item's steps.
uint32_t ValueInTerms(const ItemDescriptor &d, std::string_view text);
// The same for one sub-item of a sub-item list (offsets and targets in millivolts).
uint32_t SubItemValueInTerms(const SubItem &s, std::string_view text);

// How a person reads the value: the option's text without quotes, "on", "x52", "-75 mV";
// the plain number where the item has no terms of its own.
std::string ValueTerms(const ItemDescriptor &d, uint32_t value);
std::string SubItemTerms(const SubItem &s);

}  // namespace tools
