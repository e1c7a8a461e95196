/*
 * Picks the items worth polling and turns one pass over them into a numbered, timed sample.
 * ChooseSampledItems yields the kind of list a Sampler is built on, and the order of that list is
 * the order of the reads in a sample, so the two are matched by index. TakeSample reads, asks
 * whether the result may be kept, and only then updates the failure state and publishes to the
 * history.
 */
#include "tools/brellis-host/service/serve_sampler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tools/brellis-host/items/item_text.h"
#include "tools/shared/exit_codes.h"

namespace tools {
namespace {

// The fan-control items that answer with a mode: the two settings kept in the fan-setup
// variable and the two effective modes derived from them.
constexpr uint32_t kFanModeItems[] = {0x04070010, 0x04070070, 0x04060018, 0x04070078};
// "Watch Dog Timer": write-only on this board, so it is only sampled where it answers.
constexpr uint32_t kWatchdogItem = 0x11060007;

double Seconds(std::chrono::nanoseconds since) { return std::chrono::duration<double>(since).count(); }

}  // namespace

ServeClock ServeClock::Real() {
  return {[] { return Seconds(std::chrono::system_clock::now().time_since_epoch()); },
          [] { return Seconds(std::chrono::steady_clock::now().time_since_epoch()); }};
}

std::vector<SampledItem> ChooseSampledItems(const PluginHost &plugin,
                                            const std::vector<uint32_t> &named) {
  std::vector<SampledItem> items;
  auto sampled = [&](const HostItem *item) {
    return std::any_of(items.begin(), items.end(),
                       [&](const SampledItem &s) { return s.item == item; });
  };
  // The list points into the plug-in's own items, so the plug-in has to outlive it.
  for (const auto &item : plugin.Items())
    if (IsSensorReading(item.info)) items.push_back({&item, SampledKind::Reading});
  std::vector<uint32_t> optional(std::begin(kFanModeItems), std::end(kFanModeItems));
  optional.push_back(kWatchdogItem);
  // Only "not supported" rules an item out here; one that fails in another way is kept and sampled
  // with its failure.
  for (uint32_t id : optional)
    if (const HostItem *item = plugin.Find(id);
        item && !sampled(item) && item->Get().result != RESULT_NOT_SUPPORTED)
      items.push_back({item, SampledKind::Setting});
  for (uint32_t id : named) {
    const HostItem *item = plugin.Find(id);
    if (!item) throw UsageError("--items: " + PluginHost::NoItem(id));
    if (!sampled(item))
      items.push_back({item, IsSensorReading(item->info) ? SampledKind::Reading
                                                         : SampledKind::Setting});
  }
  return items;
}

bool Sampler::TakeSample(const std::function<bool()> &stillValid,
                         const std::function<bool()> &stopping) {
  Sample sample;
  // The counter moves on only when a sample is added, so a dropped one leaves no gap: after 41
  // samples, a refused attempt and the next one are both numbered 42.
  sample.sequence = samples_.load(std::memory_order_relaxed) + 1;
  sample.wallSeconds = clock_.wall();
  sample.steadySeconds = clock_.steady();
  sample.reads.reserve(items_.size());
  for (const SampledItem &s : items_) {
    if (stopping && stopping()) return false;
    ItemStatus status = s.item->Get();
    pluginCalls_.fetch_add(1, std::memory_order_relaxed);
    sample.reads.push_back({status.result, status.value});
  }
  sample.durationSeconds = clock_.steady() - sample.steadySeconds;
  sample.pluginCalls = pluginCalls_.load(std::memory_order_relaxed);
  // Asked before the failure state is touched, so a refused sample logs nothing and changes no
  // flag; its plug-in calls stay counted.
  if (stillValid && !stillValid()) return false;
  for (size_t i = 0; i < items_.size(); ++i) {
    const bool failed = !ResultSucceeded(sample.reads[i].result);
    // Only a change is logged: ok, failed, failed, ok gives two lines.
    if (failed == failing_[i]) continue;
    failing_[i] = failed;
    if (!log_) continue;
    const ItemDescriptor &d = items_[i].item->info;
    if (failed)
      std::fprintf(log_, "serve: %s (%08X) cannot be read: %s; it is served as failed until a read succeeds\n",
                   items_[i].item->Name(), d.id, ResultName(sample.reads[i].result).c_str());
    else
      std::fprintf(log_, "serve: %s (%08X) is read again\n", items_[i].item->Name(), d.id);
    std::fflush(log_);
  }
  history_.Add(std::move(sample));
  samples_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace tools
