// Benchmarks of the plug-in: the trace formatter and a whole load (every constructor, every
// registration) against the default simulated board.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include "framework/debug_trace.h"
#include "sim/board.h"
#include "sim/host_standin.h"

namespace {

void FormatItemTrace(benchmark::State &state) {
  char buffer[framework::kTraceBufferSize];
  uint32_t id = 0x000600A0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(framework::FormatTrace(buffer, "to initialize item %08X\n", id++));
  }
}
BENCHMARK(FormatItemTrace);

void LoadPlugin(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    sim::InstallDefaultBoard(sim::board());
    host::Clear();
    state.ResumeTiming();
    void *handle = dlopen(BRELLIS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      state.SkipWithError(dlerror());
      break;
    }
    benchmark::DoNotOptimize(host::Registered().size());
    dlclose(handle);
  }
}
BENCHMARK(LoadPlugin)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
