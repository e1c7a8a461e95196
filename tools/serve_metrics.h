// The sensor service's /metrics: the latest sample in the Prometheus text exposition format,
// in base units, with the limits, alarms and read results beside the readings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/serve_sampler.h"

namespace tools {

// What every page and document of the service says about the run itself.
struct ServeFacts {
  std::string board;            // the value of every series' board label
  double intervalSeconds = 1;   // between two samples
  double historySeconds = 600;  // how far back the ring reaches
};

// The state of the run a document is made from, taken once per request.
struct ServeSnapshot {
  const Sample *latest = nullptr;  // null before the first sample
  double steadyNow = 0;            // to age the sample
  uint64_t samples = 0;
  uint64_t pluginCalls = 0;
};

// "CPU" -> "CPU"; backslash, double quote and line feed escaped as the format wants them.
std::string EscapeLabelValue(const std::string &text);
// Shortest text that reads back as the same double ("45", "1.332", "-10.5").
std::string MetricNumber(double value);

std::string MetricsText(const ServeFacts &facts, const std::vector<SampledItem> &items,
                        const ServeSnapshot &snapshot);

}  // namespace tools
