/*
 * Turns raw timings into benchmark counters and builds the inputs the flash benchmarks run on.
 * Times arrive in seconds and leave as milliseconds, while ratios carry no unit. The capsule
 * builder reads the current board's flash, so a board must be installed first.
 */
#include "bench/bench_support.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "flash/flash_plan.h"
#include "sim/board.h"
#include "sim/flash/spi_flash.h"
#include "sim/page_buffer.h"
#include "tarnfeld/flash_library.h"

namespace bench {

// Takes its own copy, since sorting must not disturb the caller's run order. {3, 1, 2, 10} gives
// (2 + 3) / 2 = 2.5; an empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Min(const std::vector<double> &values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

void ReportTimes(benchmark::State &state, const std::vector<double> &seconds) {
  state.counters["median_ms"] = Median(seconds) * 1e3;
  state.counters["min_ms"] = Min(seconds) * 1e3;
}

void Pairs::Report(benchmark::State &state, const std::string &name) const {
  std::vector<double> ratios;
  // Dividing within each pair cancels drift that slows both sides. Paths {2, 4, 9} over references
  // {1, 4, 3} give a median ratio of 2, whereas the medians alone would give 4 / 3.
  for (size_t i = 0; i < path_.size(); ++i) ratios.push_back(path_[i] / reference_[i]);
  state.counters["median_ms"] = Median(path_) * 1e3;
  state.counters["min_ms"] = Min(path_) * 1e3;
  state.counters[name + "_ms"] = Median(reference_) * 1e3;
  state.counters[name + "_ratio"] = Median(ratios);
  state.counters[name + "_ratio_min"] = Min(ratios);
}

FlashLibrary::FlashLibrary() {
  // RTLD_NOW resolves functions here, keeping lazy binding out of the timed calls. On failure the
  // pointers stay null, so callers test Loaded() first.
  handle = dlopen(TARNFELD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return;
  check = reinterpret_cast<CallFn>(dlsym(handle, "TELM_check_bios_image"));
  update = reinterpret_cast<CallFn>(dlsym(handle, "TELM_update_bios_firmware"));
  *static_cast<uint32_t *>(dlsym(handle, "TELM_caller_id")) = 0x0100;  // a tool that writes
}

FlashLibrary::~FlashLibrary() {
  if (handle) dlclose(handle);
}

std::vector<uint8_t> CapsuleOfInstalledImage(const std::vector<uint32_t> &changes) {
  std::vector<uint8_t> capsule(TELM_CAPSULE_SIZE);
  TELM_WriteCapsuleHeader(capsule.data());
  const uint8_t *image = sim::board().Get<sim::SpiFlash>().Data();
  std::memcpy(capsule.data() + TELM_CAPSULE_HEADER_SIZE, image, sim::SpiFlash::kSize);
  // XOR with a nonzero value always alters the byte, but an offset listed twice restores it.
  for (uint32_t at : changes) capsule[TELM_CAPSULE_HEADER_SIZE + at] ^= 0x5A;
  return capsule;
}

std::vector<uint32_t> LastByteOfEveryComparedArea() {
  std::vector<uint32_t> out;
  for (const auto &area : flash::kCountedAreas)
    if (area.compared)
      for (uint8_t i = 0; i < area.partCount; ++i)
        out.push_back(area.parts[i].offset + area.parts[i].length - 1);
  return out;
}

Buffer::Buffer(size_t size) : buffer_(size) { std::memset(buffer_.data(), 0, size); }

}  // namespace bench
