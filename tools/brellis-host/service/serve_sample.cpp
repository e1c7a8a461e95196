/*
 * Keeps the last samples in a mutex-guarded ring and hands out shared pointers, so a reader's
 * sample outlives its removal from the ring.
 */
#include "tools/brellis-host/service/serve_sample.h"

namespace tools {

void SampleHistory::Add(Sample sample) {
  auto kept = std::make_shared<const Sample>(std::move(sample));
  std::lock_guard<std::mutex> lock(mutex_);
  if (ring_.size() == capacity_) ring_.pop_front();
  ring_.push_back(std::move(kept));
}

std::shared_ptr<const Sample> SampleHistory::Latest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ring_.empty() ? nullptr : ring_.back();
}

std::vector<std::shared_ptr<const Sample>> SampleHistory::Recent(double seconds) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<const Sample>> out;
  if (ring_.empty()) return out;
  // Measured from the latest sample, not from now: with starts at 10, 11 and 12 s, Recent(1) gives
  // the last two.
  const double from = ring_.back()->steadySeconds - seconds;
  for (const auto &sample : ring_)
    if (sample->steadySeconds >= from) out.push_back(sample);
  return out;
}

}  // namespace tools
