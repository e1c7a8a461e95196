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

// "CPU" -> "CPU"; backslash, double quote and line feed escaped as the format wants them.
std::string EscapeLabelValue(const std::string &text);
// Shortest text that reads back as the same double ("45", "1.332", "-10.5").
std::string MetricNumber(double value);

// The whole page: what the sample alone decides, then its age.
std::string MetricsText(const ServeFacts &facts, const std::vector<SampledItem> &items,
                        const ServeSnapshot &snapshot);
// Every family but the sample's age: the same for every scrape of one sample, so the service
// makes it once per sample.
std::string SampleMetricsText(const ServeFacts &facts, const std::vector<SampledItem> &items,
                              const Sample *latest);
// brellis_sample_age_seconds, as old as the sample is now.
std::string AgeMetricsText(const ServeFacts &facts, const ServeSnapshot &snapshot);

}  // namespace tools
