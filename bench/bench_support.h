// What the benchmarks share: pairs of timings reduced to medians and ratios, the loaded
// libraries, and capsules built from the board's installed image.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/page_buffer.h"

namespace bench {

// Seconds taken by f.
template <class F>
double Seconds(F &&f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values);
double Min(const std::vector<double> &values);

// Interleaved pairs of a measured path and its reference: the iteration time is the path's;
// the counters give the path's median and least time, the reference's median, and the median
// and least of the per-pair ratios, as NAME_ms, NAME_ratio and NAME_ratio_min.
class Pairs {
 public:
  void Add(double path, double reference) {
    path_.push_back(path);
    reference_.push_back(reference);
  }
  void Report(benchmark::State &state, const std::string &name) const;

 private:
  std::vector<double> path_, reference_;
};

// The median and least of a benchmark's own times, as median_ms and min_ms.
void ReportTimes(benchmark::State &state, const std::vector<double> &seconds);

// The flash library, loaded against the current board.
struct FlashLibrary {
  using CallFn = uint32_t (*)(void *, uint64_t, uint32_t);
  FlashLibrary();
  ~FlashLibrary();
  bool Loaded() const { return handle != nullptr; }
  void *handle = nullptr;
  CallFn check = nullptr;
  CallFn update = nullptr;
};

// A capsule of the installed image, with `changes` applied: offsets whose byte is flipped.
std::vector<uint8_t> CapsuleOfInstalledImage(const std::vector<uint32_t> &changes = {});
// The last byte of every compared area of the flash plan.
std::vector<uint32_t> LastByteOfEveryComparedArea();

// Memory as the simulated firmware's own buffers are (page-aligned, in large pages where the
// system gives them), touched once so that no page fault lands in a timed region.
class Buffer {
 public:
  explicit Buffer(size_t size);
  uint8_t *data() { return buffer_.data(); }

 private:
  sim::PageBuffer buffer_;
};

}  // namespace bench
