// The C header a host validates and shows values with (include/brellis/item_ranges.h is this
// output): each registered item's range, scale and unit, from the same run as the catalogue.
#pragma once
#include <string>
#include <vector>

#include "tools/brellis-host/items/plugin_host.h"

namespace tools {

// `board`: where the items were registered, as the header's comment names it.
void PrintItemRangesHeader(const std::vector<HostItem> &items, const std::string &board);

}  // namespace tools
