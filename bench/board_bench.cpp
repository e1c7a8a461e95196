// A fresh default board next to one 16 MiB memcpy in the same run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_support.h"
#include "sim/board.h"

namespace {

void FreshDefaultBoard(benchmark::State &state) {
  constexpr size_t k16MiB = 16u << 20;
  bench::Buffer from(k16MiB), to(k16MiB);
  sim::InstallDefaultBoard(sim::board());  // the images every board shares, built once
  bench::Pairs pairs;
  for (auto _ : state) {
    double board = bench::Seconds([] { sim::InstallDefaultBoard(sim::board()); });
    double copy = bench::Seconds([&] {
      std::memcpy(to.data(), from.data(), k16MiB);
      benchmark::ClobberMemory();
    });
    state.SetIterationTime(board);
    pairs.Add(board, copy);
  }
  pairs.Report(state, "memcpy16MiB");
}
BENCHMARK(FreshDefaultBoard)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
