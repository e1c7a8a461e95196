// The plug-in: the trace formatter, a whole load (every constructor, every registration)
// with the board set up outside the timed region, and each registered item's first and
// repeated GetItem, whatever items the plug-in registers.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/debug_trace.h"
#include "sim/board.h"
#include "sim/host_standin.h"

namespace {

void FormatItemTrace(benchmark::State &state) {
  char buffer[platform::kTraceBufferSize];
  uint32_t id = 0x000600A0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::FormatTrace(buffer, "to initialize item %08X\n", id++));
  }
}
BENCHMARK(FormatItemTrace);

// A fresh default board with the plug-in loaded and its items registered.
struct LoadedPlugin {
  LoadedPlugin() {
    sim::InstallDefaultBoard(sim::board());
    host::Clear();
    handle = dlopen(BRELLIS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  }
  ~LoadedPlugin() {
    if (handle) dlclose(handle);
  }
  void *handle = nullptr;
};

void LoadPlugin(benchmark::State &state) {
  std::vector<double> times;
  for (auto _ : state) {
    sim::InstallDefaultBoard(sim::board());
    host::Clear();
    void *handle = nullptr;
    double t =
        bench::Seconds([&] { handle = dlopen(BRELLIS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL); });
    if (!handle) return state.SkipWithError(dlerror());
    benchmark::DoNotOptimize(host::Registered().size());
    dlclose(handle);
    state.SetIterationTime(t);
    times.push_back(t);
  }
  bench::ReportTimes(state, times);
}
BENCHMARK(LoadPlugin)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

ItemStatus Get(const host::RegisteredItem &item) {
  ItemStatus s{};
  s.result = -1;
  item.getItem(&s);
  return s;
}

// The item registered in this position; the order is fixed, so it is the same item in
// every load.
void FirstGetItem(benchmark::State &state, size_t index) {
  std::vector<double> times;
  for (auto _ : state) {
    LoadedPlugin plugin;
    if (!plugin.handle || index >= host::Registered().size())
      return state.SkipWithError("plug-in or item missing");
    host::RegisteredItem item = host::Registered()[index];
    double t = bench::Seconds([&] { benchmark::DoNotOptimize(Get(item)); });
    state.SetIterationTime(t);
    times.push_back(t);
  }
  bench::ReportTimes(state, times);
}

void RepeatedGetItem(benchmark::State &state, size_t index) {
  LoadedPlugin plugin;
  if (!plugin.handle || index >= host::Registered().size())
    return state.SkipWithError("plug-in or item missing");
  host::RegisteredItem item = host::Registered()[index];
  Get(item);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Get(item));
    sim::board().log.Clear();  // the log would otherwise grow with every call
  }
}

}  // namespace

namespace bench {

// One pair of benchmarks per item the plug-in registers on the default board.
void RegisterItemBenchmarks() {
  LoadedPlugin plugin;
  if (!plugin.handle) return;
  const auto items = host::Registered();
  for (size_t i = 0; i < items.size(); ++i) {
    ItemDescriptor d{};
    items[i].getInfo(&d);
    char name[64];
    std::snprintf(name, sizeof name, "GetItem/%08X/first", d.id);
    benchmark::RegisterBenchmark(name, FirstGetItem, i)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(10);
    std::snprintf(name, sizeof name, "GetItem/%08X/repeated", d.id);
    benchmark::RegisterBenchmark(name, RepeatedGetItem, i)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.005);
  }
}

}  // namespace bench

int main(int argc, char **argv) {
  bench::RegisterItemBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
