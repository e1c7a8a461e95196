// brellis-host set with ID=VALUE pairs: the pairs sent in the order given as one transaction,
// checked before anything is sent, read back, and every item put back as it was when one
// fails. This is how a staged ratio is set from the command line (select a core, set the
// ratio, select all cores, set it again).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/brellis-host/host_commands.h"

namespace tools {

// "10080003=Auto", "03060013=x48", "030D0012.offset=-75mV" (a sub-item by name or number).
struct SetPair {
  uint32_t id = 0;
  std::optional<uint32_t> subId;
  std::string value;  // as typed: a number, or the value in the item's terms
  std::string text;   // the whole pair, for messages
};
// Throws UsageError naming the pair.
SetPair ParseSetPair(std::string_view text);

int SetItems(const HostOptions &options, const std::vector<SetPair> &pairs, bool save, bool apply,
             bool force);

}  // namespace tools
