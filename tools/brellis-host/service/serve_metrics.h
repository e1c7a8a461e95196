// The sensor service's /metrics: the latest sample in the Prometheus text exposition format,
// in base units, with the limits, alarms and read results beside the readings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/brellis-host/service/serve_sampler.h"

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
};

// A sample whose reads ended more than this many intervals ago is stale: the sampler has stopped or is stuck,
// and its readings are no longer served as current.
inline constexpr double kStaleIntervals = 3;
bool IsStale(const ServeFacts &facts, const ServeSnapshot &snapshot);

// "CPU" -> "CPU"; backslash, double quote and line feed escaped as the format wants them.
std::string EscapeLabelValue(const std::string &text);
// Shortest text that reads back as the same double ("45", "1.332", "-10.5").
std::string MetricNumber(double value);

// The whole page: what the sample alone decides, then its age.
std::string MetricsText(const ServeFacts &facts, const std::vector<SampledItem> &items,
                        const ServeSnapshot &snapshot);
// Every family but the sample's age: the same for every scrape of one sample (and its
// staleness), so the service makes it once per sample. A stale sample's readings, alarms
// and read results are left out; its limits, time and counters stay, and
// brellis_sampler_up says 0.
std::string SampleMetricsText(const ServeFacts &facts, const std::vector<SampledItem> &items,
                              const ServeSnapshot &snapshot);
// brellis_sample_age_seconds, as old as the sample is now.
std::string AgeMetricsText(const ServeFacts &facts, const ServeSnapshot &snapshot);

}  // namespace tools
