// The latest sample under node_exporter's hwmon names and labels (/metrics/hwmon), so that
// a dashboard made for that collector shows this board as it is.
#pragma once
#include <string>
#include <vector>

#include "tools/brellis-host/service/serve_metrics.h"

namespace tools {

// The chip label of every series: one chip, the board's hardware monitor.
inline constexpr char kHwmonChip[] = "platform_brellis_hwmon";

// temp1.., fan1.. and in0.. in the sampled readings' order; a failed read, or a stale sample,
// has no value series (its limits and labels stay).
std::string HwmonMetricsText(const ServeFacts &facts, const std::vector<SampledItem> &items,
                             const ServeSnapshot &snapshot);

}  // namespace tools
