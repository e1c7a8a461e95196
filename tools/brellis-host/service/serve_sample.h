// What the sensor service serves: samples of the sampled items, each read with its answer,
// and the bounded ring of the samples before the latest one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "brellis/item_model.h"

namespace tools {

// One item's answer within a sample: the value only counts when the result says it does.
struct SampledRead {
  int32_t result = RESULT_NO_ANSWER;
  uint32_t value = 0;
};

struct Sample {
  uint64_t sequence = 0;           // 1 for the first sample of a run
  double wallSeconds = 0;          // when its reads began, in seconds since the Unix epoch
  double steadySeconds = 0;        // the same on the service's monotonic clock, for ages
  double durationSeconds = 0;      // how long its reads took
  uint64_t pluginCalls = 0;        // GetItem calls of the run up to and with this sample's
  std::vector<SampledRead> reads;  // one per sampled item, in the service's item order
};

// Written by the sampler, read by any number of request threads: a sample is never changed
// once added, so a reader keeps what it got for as long as it likes.
class SampleHistory {
 public:
  explicit SampleHistory(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  void Add(Sample sample);
  // Null before the first sample.
  std::shared_ptr<const Sample> Latest() const;
  // The samples no older than `seconds` before the latest one's start, oldest first.
  std::vector<std::shared_ptr<const Sample>> Recent(double seconds) const;
  size_t Capacity() const { return capacity_; }

 private:
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<const Sample>> ring_;
  const size_t capacity_;
};

}  // namespace tools
