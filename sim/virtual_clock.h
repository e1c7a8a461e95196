// Virtual milliseconds: the tick count advances on each read, Sleep advances it at once.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

namespace sim {

class VirtualClock {
 public:
  // The tick count as GetTickCount reports it; advances by the read step afterwards.
  uint32_t ReadTick();
  void Sleep(uint32_t milliseconds);
  // Moves time forward without a caller (for tests), running due events.
  void Advance(uint64_t milliseconds);

  uint32_t Now() const { return static_cast<uint32_t>(elapsed_ + offset_); }
  uint64_t Elapsed() const { return elapsed_; }
  // The tick count starts at this value (for wrap tests).
  void SetTickCount(uint32_t value) { offset_ = value - static_cast<uint32_t>(elapsed_); }
  void SetReadStep(uint32_t step) { readStep_ = step; }

  // Runs the action once the elapsed virtual time reaches the given point.
  void At(uint64_t elapsedMilliseconds, std::function<void()> action);
  void After(uint64_t milliseconds, std::function<void()> action) {
    At(elapsed_ + milliseconds, std::move(action));
  }

  void Reset();

 private:
  void RunDue();
  uint64_t elapsed_ = 0;
  uint32_t offset_ = 0;
  uint32_t readStep_ = 1;
  std::multimap<uint64_t, std::function<void()>> events_;
};

}  // namespace sim
