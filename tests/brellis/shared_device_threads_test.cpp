// Host threads on items that share one device, which the plug-in's locks must keep whole:
// the overclocking mailbox's transactions and the Super I/O's configuration sequences. They
// live in the program of the concurrent callers, which the ThreadSanitizer variant builds,
// rather than beside each device's other tests.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/brellis/cooling_fixture.h"
#include "tests/brellis/cpu_items_fixture.h"

namespace {

using OcMailbox = cputest::OcMailboxTest;
using CoolingItems = cooling::CoolingTest;
using cputest::kAvxOffset;
using cputest::kGraphicsRatio;
using cputest::kRingRatio;
using support::HostItem;

TEST_F(OcMailbox, TransactionsFromSeveralThreadsKeepTheirOwnAnswers) {
  // Each thread reads a different domain or word; an interleaved transaction would hand
  // one thread another's data.
  Oc().domains[1].vfWord = 40;  // graphics ratio 40
  Oc().avxWord = 0x000000A0;    // AVX offset 5
  const HostItem graphics = Item(kGraphicsRatio);
  const HostItem avx = Item(kAvxOffset);
  const HostItem ring = Item(kRingRatio);
  std::atomic<int> wrong{0};
  auto run = [&](const HostItem &item, uint32_t expected) {
    for (int i = 0; i < 40; ++i) {
      ItemStatus s{};
      item.callbacks.getItem(&s);
      if (s.result != RESULT_DONE || s.value != expected) ++wrong;
    }
  };
  std::thread a(run, graphics, 39u), b(run, avx, 5u), c(run, ring, 39u);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Board().log.Count(sim::Op::Note), 0u) << "a write reached a busy mailbox";
}

// The watchdog (no Global Lock) and the GPU temperature input (under it) from two host
// threads: every configuration sequence and monitor access arrives whole.
TEST_F(CoolingItems, SequencesFromTwoThreadsNeverInterleave) {
  constexpr int kRounds = 300;
  LoadFresh();
  auto watchdog = Item(0x11060007);
  auto gpu = Item(0x0406002C);
  int watchdogDone = 0, gpuDone = 0;
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i) watchdogDone += watchdog.Set(i % 2 ? 30 : 0, 0).result == 1;
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) gpuDone += gpu.Set(40 + i % 50, 0).result == 1;
  });
  a.join();
  b.join();
  EXPECT_EQ(watchdogDone, kRounds);
  EXPECT_EQ(gpuDone, kRounds);
  // Without the lock marks: the other thread may take the Global Lock mid-sequence.
  const auto ops = support::SuperIoOperations(Board().log.Entries());
  size_t counts = 0, temperatures = 0;
  for (const auto &op : ops) {
    EXPECT_NE(op.rfind("bad", 0), 0u) << op;
    counts += op.rfind("sio 08:F9<-", 0) == 0;
    temperatures += op.rfind("hwm C:2F<-", 0) == 0;
  }
  EXPECT_EQ(counts, size_t{kRounds});
  EXPECT_EQ(temperatures, size_t{kRounds});
  EXPECT_FALSE(Chip().InConfigMode());
}

}  // namespace
