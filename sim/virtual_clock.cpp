/*
 * Keeps elapsed time apart from the tick offset, so events follow a 64-bit count while the
 * reported tick wraps at 32 bits.
 */
#include "sim/virtual_clock.h"

namespace sim {

uint32_t VirtualClock::ReadTick() {
  uint32_t now = Now();
  Advance(readStep_);
  return now;
}

void VirtualClock::Sleep(uint32_t milliseconds) { Advance(milliseconds); }

void VirtualClock::Advance(uint64_t milliseconds) {
  elapsed_ += milliseconds;
  RunDue();
}

void VirtualClock::At(uint64_t elapsedMilliseconds, std::function<void()> action) {
  events_.emplace(elapsedMilliseconds, std::move(action));
  RunDue();
}

void VirtualClock::RunDue() {
  while (!events_.empty() && events_.begin()->first <= elapsed_) {
    // Moved out and erased before it runs, because an action may schedule another event and so
    // re-enter this loop.
    auto action = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    action();
  }
}

void VirtualClock::Reset() {
  elapsed_ = 0;
  offset_ = 0;
  readStep_ = 1;
  events_.clear();
}

}  // namespace sim
