// Host threads calling every registered item at once, as a host may: each asks each item for
// its descriptor and value and writes the value back. Under ThreadSanitizer the first data
// race ends the run (the test's registration sets halt_on_error); in every variant the
// firmware variables and every device must end exactly as they started, and every answer
// must be the one a single caller gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "sim/board_snapshot.h"
#include "sim/firmware/global_lock.h"
#include "tests/support/brellis_host.h"

namespace {

using support::BrellisTest;
using support::HostItem;

constexpr int kThreads = 16;
constexpr int kRounds = 3;  // each item gets each write-back operation once per thread
constexpr uint32_t kOperations[] = {OPERATION_SAVE, OPERATION_APPLY,
                                    OPERATION_SAVE | OPERATION_APPLY};

// Items whose GetItem answers a value but whose write-back of it is not a no-op by nature:
// the operation bits that make it one, and why. Only answered values are written back: a
// write-only item ("Enter Bios Setting", the "Watch Dog Timer") reads nothing, and each
// SetItem of it is an action of its own. A write-back with none of the bits still runs.
struct NoWriteBack {
  uint32_t id;
  uint32_t operations;
  const char *why;
};
constexpr uint32_t kAnyOperation = OPERATION_SAVE | OPERATION_APPLY;
const NoWriteBack kNoWriteBack[] = {
    {0x03010060, kAnyOperation,
     "\"CPU Graphics Frequency\" reads the ratio in effect (the capability when no limit is "
     "set); SetItem programs it as the limit and stores it"},
    {0x030600FD, kAnyOperation,
     "\"CPU Cache Ratio\" reads the highest ring ratio and writes the ratio as both the "
     "highest and the lowest"},
    {0x03020027, OPERATION_APPLY,
     "\"Actual VRM Core Voltage\": an apply rewrites the regulator's mode registers too"},
    {0x03020061, OPERATION_APPLY,
     "\"CPU Graphics Voltage\": an apply rewrites the regulator's mode registers too"},
    {0x03020019, OPERATION_SAVE,
     "\"DRAM Voltage\" reads the regulator; a save stores the value plus one into the "
     "settings variable, which holds 0 until a value is saved"},
    {0x03020034, OPERATION_SAVE, "\"CPU Input Voltage\": as \"DRAM Voltage\""},
    {0x03020036, OPERATION_SAVE, "\"PLL Termination Voltage\": as \"DRAM Voltage\""},
    {0x03020035, kAnyOperation,
     "\"CPU 1.8V Small Rail\" reads 1 for pad mode 0x11 and 0 for any other, and an apply "
     "of 0 makes the pad an output; a save stores the value plus one"},
    {0x03020037, kAnyOperation, "\"PCH Core Voltage\": as \"CPU 1.8V Small Rail\""},
    {0x03020038, kAnyOperation, "\"PCH 1.05V Primary Voltage\": as \"CPU 1.8V Small Rail\""},
    {0x03020039, kAnyOperation, "\"PCH 1.8V Primary Voltage\": as \"CPU 1.8V Small Rail\""},
    {0x09060001, OPERATION_SAVE,
     "\"Customized ratio setting\" always reads 2, whatever its byte holds; a save stores it"},
    {0x0B060055, kAnyOperation,
     "\"Set Power Save C-state\" is a preset: each SetItem writes sixteen power-management "
     "options at once"},
};

bool WrittenBack(uint32_t id, uint32_t operation) {
  for (const NoWriteBack &n : kNoWriteBack)
    if (n.id == id && (n.operations & operation) != 0) return false;
  return true;
}

bool Answered(int32_t result) { return (result & ~RESULT_IS_DEFAULT) == RESULT_DONE; }

struct Answer {
  int32_t result;
  uint32_t value;
  bool operator==(const Answer &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Answer &a) {
  return out << std::hex << "result 0x" << a.result << " value 0x" << a.value << std::dec;
}

// A GetItem answer a thread got that a single caller would not have.
struct Mismatch {
  size_t item;
  Answer seen;
};
constexpr size_t kMismatchesShown = 12;

class ConcurrentCallers : public BrellisTest {
 protected:
  // What each item answers to one caller on a fresh load, in registration order.
  std::vector<Answer> SingleCallerAnswers() {
    Load();
    std::vector<Answer> answers;
    for (const HostItem &item : Items()) {
      ItemStatus s = item.Get();
      answers.push_back({s.result, s.value});
    }
    Unload();
    return answers;
  }

  static std::string Describe(const std::vector<HostItem> &items, const Mismatch &m) {
    std::ostringstream out;
    out << "item " << std::hex << items[m.item].Id() << " answered " << m.seen;
    return out.str();
  }
};

TEST_F(ConcurrentCallers, WriteBacksFromSixteenThreadsChangeNothing) {
  const std::vector<Answer> expected = SingleCallerAnswers();

  // A release that finds a waiter signals it by ORing GBL_STS into the PM1 status and
  // BIOS_RLS into the SMI enable register, plain latches on this board. Set beforehand, as
  // an earlier handshake leaves them, they stay put and the comparison sees every other bit.
  auto &pm1a = Board().Get<sim::Pm1aEventBlock>();
  pm1a.SetStatus(pm1a.Status() | sim::Pm1aEventBlock::kGlobalLockBit);
  pm1a.SetSmiEnable(pm1a.SmiEnable() | sim::Pm1aEventBlock::kBiosRelease);

  Load();  // caches start empty: the threads' first reads race too
  const std::vector<HostItem> items = Items();
  ASSERT_EQ(items.size(), expected.size());
  const sim::BoardSnapshot before = sim::TakeSnapshot(Board());

  std::vector<std::vector<Mismatch>> mismatches(kThreads);
  // Answers of -1: a Global Lock item that gave up its 3000 attempts, which stand for 3 s of
  // waiting on the board, while other host threads took turns with the lock.
  std::vector<int> noAnswers(kThreads, 0);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Threads start at different items, so that some share an item and some do not.
      const size_t first = t * items.size() / kThreads;
      for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < items.size(); ++k) {
          const size_t i = (first + k) % items.size();
          const HostItem &item = items[i];
          ItemDescriptor descriptor{};
          item.callbacks.getInfo(&descriptor);
          ItemStatus got{};
          item.callbacks.getItem(&got);
          Answer answer{got.result, got.value};
          if (got.result == RESULT_NO_ANSWER && expected[i].result != RESULT_NO_ANSWER)
            ++noAnswers[t];
          else if (answer != expected[i])
            mismatches[t].push_back({i, answer});
          const uint32_t operation = kOperations[round % 3];
          if (!Answered(got.result) || !WrittenBack(descriptor.id, operation)) continue;
          ItemStatus set{};
          set.value = got.value;
          set.operation = operation;
          item.callbacks.setItem(&set);
          // "Default Performance Core Ratio", a reading, answers no SetItem at all.
          noAnswers[t] += set.result == RESULT_NO_ANSWER && !(descriptor.flags & ITEM_FLAG_READING);
        }
      }
    });
  }
  for (std::thread &thread : threads) thread.join();

  int noAnswerCount = 0;
  for (int n : noAnswers) noAnswerCount += n;
  EXPECT_EQ(noAnswerCount, 0) << "GetItem and SetItem answers of -1 (the Global Lock not had)";
  size_t mismatchCount = 0;
  std::ostringstream shown;
  for (const auto &seen : mismatches)
    for (const Mismatch &m : seen)
      if (++mismatchCount <= kMismatchesShown) shown << "\n  " << Describe(items, m);
  EXPECT_EQ(mismatchCount, 0u) << "answers a single caller does not get:" << shown.str();
  std::ostringstream changes;
  for (const std::string &change : sim::SnapshotChanges(before, sim::TakeSnapshot(Board())))
    changes << "\n  " << change;
  EXPECT_TRUE(changes.str().empty()) << "the board changed:" << changes.str();
  // What the caches hold afterwards is what the firmware holds.
  for (size_t i = 0; i < items.size(); ++i) {
    ItemStatus s = items[i].Get();
    EXPECT_EQ((Answer{s.result, s.value}), expected[i]) << "item " << std::hex << items[i].Id();
  }
}

// Saves of different values from several threads at once: whichever value the firmware ends
// with, the item's cache must hold the same, or every later read answers a value the
// firmware does not have.
TEST_F(ConcurrentCallers, SavesOfDifferentValuesLeaveTheCacheAsTheFirmware) {
  constexpr uint32_t kCStates = 0x0B070061;  // one byte of a setup variable
  constexpr int kSavers = 8, kRounds = 40;
  int disagreements = 0;
  for (int round = 0; round < kRounds; ++round) {
    Load();
    const HostItem item = Item(kCStates);
    std::latch start(kSavers);
    std::vector<std::thread> threads;
    for (int t = 0; t < kSavers; ++t) {
      threads.emplace_back([&, t] {
        ItemStatus set{};
        set.value = static_cast<uint32_t>(round * kSavers + t) & 0xFF;
        set.operation = OPERATION_SAVE;
        start.arrive_and_wait();
        item.callbacks.setItem(&set);
      });
    }
    for (std::thread &thread : threads) thread.join();
    const uint32_t cached = item.Get().value;
    Unload();
    Load();  // a fresh load reads the firmware
    if (Item(kCStates).Get().value != cached) ++disagreements;
    Unload();
  }
  EXPECT_EQ(disagreements, 0) << "rounds whose cache disagreed with the firmware, of " << kRounds;
}

}  // namespace
