// The item catalogue for host authors as a Markdown document (docs/items.md is this output).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "tools/brellis-host/items/plugin_host.h"

namespace tools {

// Every registered item as the plug-in describes it on the default board, in
// registration order; values are not read, so the document depends on nothing else.
// `board`: where the items were registered, as the catalogue's text names it ("the default
// simulated board"). Then the data-block items with their blocks, each GetItem block tried
// against the plug-in. Returns what the document could not say right: an item without a row of
// its own, a data-block item without its block, a block size the plug-in does not take.
std::vector<std::string> PrintItemCatalogue(const std::vector<HostItem> &items,
                                            const std::string &board);

}  // namespace tools
