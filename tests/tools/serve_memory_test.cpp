// The sensor service's sampling loop on the simulated board, run for thousands of samples on
// the virtual clock: once the history is full, what the process holds stops growing, whatever
// the board and the drivers log on the way.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdio>

#include "sim/board.h"
#include "sim/firmware/bios_mailbox.h"
#include "tests/support/brellis_host.h"
#include "tests/support/sanitizer_build.h"
#include "tools/brellis-host/service/serve_command.h"
#include "tools/brellis-host/service/serve_sampler.h"

#if defined(BOARD_ADDRESS_SANITIZER) || defined(BOARD_THREAD_SANITIZER)
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Heap bytes in use by the whole process (the sanitizers keep a heap of their own).
size_t HeapInUse() {
#if defined(BOARD_ADDRESS_SANITIZER) || defined(BOARD_THREAD_SANITIZER)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(ServeMemory, ALongRunHoldsNoMoreThanItsHistory) {
  sim::Board &board = sim::board();
  sim::InstallDefaultBoard(board);
  tools::PluginHost plugin(support::BrellisPath());
  constexpr size_t kRing = 100;
  constexpr uint64_t kIntervalMs = 200;
  tools::SampleHistory history(kRing);
  auto seconds = [&board] {
    auto lock = board.Lock();
    return board.clock.Elapsed() / 1000.0;
  };
  tools::Sampler sampler(tools::ChooseSampledItems(plugin, {}), history,
                         {[seconds] { return 1.8e9 + seconds(); }, seconds});
  auto run = [&](size_t samples) {
    for (size_t i = 0; i < samples; ++i) {
      tools::BetweenSimulatedSamples(board, kIntervalMs, false);
      ASSERT_TRUE(sampler.TakeSample());
    }
  };

  // The ring full, and every container at the size one sample needs.
  run(4 * kRing);
  // Each sample goes through the firmware mailbox: what it logged is there until the next.
  EXPECT_GT(board.Get<sim::BiosMailboxModel>().Requests().size(), 0u);
  const size_t before = HeapInUse();
  constexpr size_t kSamples = 4000;
  run(kSamples);
  const size_t after = HeapInUse();
  const long grown = static_cast<long>(after) - static_cast<long>(before);
  std::printf("heap in use after %zu samples: %zu bytes; %ld bytes more after %zu more\n",
              4 * kRing, before, grown, kSamples);
  // A record kept per sample, of even a few bytes, would pass this many times over.
  EXPECT_LT(grown, 16 * 1024) << "bytes grown over " << kSamples << " samples";
  EXPECT_EQ(sampler.Samples(), 4 * kRing + kSamples);
}

}  // namespace
