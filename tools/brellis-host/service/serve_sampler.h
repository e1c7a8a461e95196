// The sensor service's one reader of the hardware: which items it samples, and one sample
// of them all. Nothing else in the service calls the plug-in.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "tools/brellis-host/items/plugin_host.h"
#include "tools/brellis-host/service/serve_sample.h"

namespace tools {

// The service's two clocks in seconds: the wall clock that stamps samples for people and
// charts, and a monotonic one that ages them. Tests give their own.
struct ServeClock {
  std::function<double()> wall;
  std::function<double()> steady;
  static ServeClock Real();
};

// What a sampled item is to the service: a reading in its unit, or another item whose value
// is served as it comes (a fan mode, the watchdog, an item named on the command line).
enum class SampledKind { Reading, Setting };

struct SampledItem {
  const HostItem *item;
  SampledKind kind;
};

// Every sensor reading, then the fan modes and the watchdog where this board lets them be
// read (one probing read each: an item answering "not supported" is left out), then the
// named items in their order. Throws UsageError for a named id no item has; an id named
// twice, or one already sampled, is sampled once.
std::vector<SampledItem> ChooseSampledItems(const PluginHost &plugin,
                                            const std::vector<uint32_t> &named);

class Sampler {
 public:
  Sampler(std::vector<SampledItem> items, SampleHistory &history, ServeClock clock)
      : items_(std::move(items)), history_(history), clock_(std::move(clock)) {}

  // Reads every item once, in order, and adds the sample to the history. A read that fails
  // stays in the sample with its result: no earlier value stands in for it. A sample that
  // `stillValid` (when given) refuses once its reads are done is dropped: false then. So is
  // one cut short by `stopping` (asked before each read): no read begins once it says so.
  bool TakeSample(const std::function<bool()> &stillValid = nullptr,
                  const std::function<bool()> &stopping = nullptr);

  // Where a read that starts failing, and one that succeeds again, is said once (a line
  // each): standard error for the service, which the journal keeps. Null: nowhere.
  void LogTo(std::FILE *log) { log_ = log; }

  const std::vector<SampledItem> &Items() const { return items_; }
  // GetItem calls made so far, and samples taken: read by request threads.
  uint64_t PluginCalls() const { return pluginCalls_.load(std::memory_order_relaxed); }
  uint64_t Samples() const { return samples_.load(std::memory_order_relaxed); }

 private:
  std::vector<SampledItem> items_;
  SampleHistory &history_;
  ServeClock clock_;
  std::FILE *log_ = nullptr;
  std::vector<bool> failing_ = std::vector<bool>(items_.size(), false);
  std::atomic<uint64_t> pluginCalls_{0};
  std::atomic<uint64_t> samples_{0};
};

}  // namespace tools
