// The ACPI Global Lock as the lighting item takes it in the loaded plug-in.
#include "sim/firmware/global_lock.h"

#include <gtest/gtest.h>

#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/variable_store.h"
#include "tests/support/brellis_host.h"
#include "tests/support/item_ids.h"

namespace {

using sim::BiosMailboxModel;
using support::BrellisTest;

using support::kLedSwitch;

// Each accessor fetches its simulated device from the board again, so a test can read it before
// and after a call without holding stale pointers.
class GlobalLockItem : public BrellisTest {
 protected:
  BiosMailboxModel &Mailbox() { return Board().Get<BiosMailboxModel>(); }
  sim::FirmwareLockAgent &Agent() { return Board().Get<sim::FirmwareLockAgent>(); }
  sim::Pm1aEventBlock &Pm1a() { return Board().Get<sim::Pm1aEventBlock>(); }
  // Reads byte 9 of the stored SetupLedData variable, so it shows what was persisted and not the
  // item's own shadow value.
  uint8_t LedByte() {
    return *Board().Get<sim::VariableStore>().Byte(sim::guids::kSetup, u"SetupLedData", 9);
  }
  size_t Sleeps() { return Board().log.Count(sim::Op::Sleep); }
  // Keeps the port writes from Base() up to, but not including, Base() + 0x40, in log order. The
  // release test depends on that order.
  std::vector<sim::Access> Pm1aWrites() {
    std::vector<sim::Access> out;
    for (const auto &a : Board().log.Filter(sim::Op::PortWrite))
      if (a.address >= Pm1a().Base() && a.address < Pm1a().Base() + 0x40u) out.push_back(a);
    return out;
  }
  // Clearing after the load means that Sleeps(), Pm1aWrites() and Requests() count just what the
  // item call under test causes.
  void LoadAndClear() {
    Load();
    Mailbox().ClearRequests();
    Board().log.Clear();
  }
};

TEST_F(GlobalLockItem, FreeLockIsTakenWithoutSleeping) {
  LoadAndClear();
  EXPECT_EQ(Item(kLedSwitch).Set(0, 0).result, RESULT_DONE);
  EXPECT_EQ(Sleeps(), 0u);
  ASSERT_EQ(Mailbox().Requests().size(), 1u);
  // The word is recorded when the mailbox request arrives: 2 is owned without pending, so the
  // request ran under the lock. The 0 afterwards shows the release.
  EXPECT_EQ(Mailbox().Requests()[0].globalLockWord, 2u);
  EXPECT_EQ(Agent().Word(), 0u);
  EXPECT_TRUE(Pm1aWrites().empty());
}

TEST_F(GlobalLockItem, LockOwnedByTheFirmwareIsWaitedForThenTaken) {
  LoadAndClear();
  Agent().Hold(40);
  uint32_t wordWhileWaiting = 0;
  // Set() blocks until the lock is free, so the word during the wait can be sampled just from a
  // clock callback, here 10 ms into the 40 ms hold.
  Board().clock.After(10, [&] { wordWhileWaiting = Agent().Word(); });
  EXPECT_EQ(Item(kLedSwitch).Set(0, 0).result, RESULT_DONE);
  EXPECT_EQ(wordWhileWaiting, 3u);  // owned, and pending set by the waiting library
  // The wait polls about once per millisecond, so a 40 ms hold costs 40 sleeps, with two more
  // allowed at the edges.
  EXPECT_GE(Sleeps(), 40u);
  EXPECT_LE(Sleeps(), 42u);
  ASSERT_EQ(Mailbox().Requests().size(), 1u);
  EXPECT_EQ(Mailbox().Requests()[0].globalLockWord, 2u);  // taken: pending cleared
  EXPECT_EQ(LedByte(), 0);
  EXPECT_EQ(Agent().Word(), 0u);
  // The firmware released without signalling and the library found the word free.
  EXPECT_TRUE(Pm1aWrites().empty());
}

TEST_F(GlobalLockItem, LockNeverFreeGivesUpAfter3000AttemptsAndWritesNothing) {
  LoadAndClear();
  Agent().HoldForever();
  auto s = Item(kLedSwitch).Set(0, OPERATION_SAVE);
  EXPECT_EQ(s.result, RESULT_NO_ANSWER);
  // Each failed attempt is followed by a sleep, the last one included, hence exactly 3000.
  EXPECT_EQ(Sleeps(), 3000u);
  EXPECT_EQ(Agent().Word(), 3u);  // the pending bit it set stays set
  EXPECT_TRUE(Mailbox().Requests().empty());
  // The stored byte starts at 1 and a completed Set(0) would make it 0, so 1 proves that nothing
  // was saved.
  EXPECT_EQ(LedByte(), 1);
  EXPECT_EQ(Item(kLedSwitch).Get().value, 1u);  // shadow unchanged
}

TEST_F(GlobalLockItem, EventsNeverEnabledFailAfterAboutTenSecondsOfVirtualTime) {
  Pm1a().SetGlobalLockEnabled(false);
  LoadAndClear();
  uint64_t before = Board().clock.Elapsed();
  EXPECT_EQ(Item(kLedSwitch).Set(0, 0).result, RESULT_NO_ANSWER);
  uint64_t virtualMs = Board().clock.Elapsed() - before;
  EXPECT_GE(virtualMs, 10000u);
  EXPECT_LT(virtualMs, 10100u);
  // This wait is separate from the 3000 lock attempts: 10001 sleeps of about 1 ms each give the
  // 10000 to 10100 ms checked above.
  EXPECT_EQ(Sleeps(), 10001u);
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(Agent().Word(), 0u);
}

TEST_F(GlobalLockItem, ReleaseWithPendingSignalsTheWaiterInOrder) {
  LoadAndClear();
  // While the library holds the lock, the firmware asks for it (sets pending).
  Mailbox().onRequest = [this](const sim::MailboxRequestRecord &) {
    Agent().SetWord(Agent().Word() | sim::FirmwareLockAgent::kPending);
  };
  EXPECT_EQ(Item(kLedSwitch).Set(0, 0).result, RESULT_DONE);
  EXPECT_EQ(Agent().Word(), 0u);
  auto writes = Pm1aWrites();
  ASSERT_EQ(writes.size(), 3u);
  uint16_t p = Pm1a().Base();
  EXPECT_EQ(writes[0].address, p + 2u);     // PM1 enable: GBL_EN
  EXPECT_EQ(writes[1].address, p + 0u);     // PM1 status: GBL_STS
  EXPECT_EQ(writes[2].address, p + 0x30u);  // chipset SMI enable: BIOS release
  EXPECT_EQ(writes[0].value & 0x20, 0x20u);
  EXPECT_EQ(writes[1].value & 0x20, 0x20u);
  EXPECT_EQ(writes[2].value & 0x80, 0x80u);
  EXPECT_EQ(Pm1a().Status() & 0x20, 0x20);
  EXPECT_EQ(Pm1a().SmiEnable() & 0x80, 0x80u);
}

TEST_F(GlobalLockItem, TwoSetsInARowTakeAndReleaseEachTime) {
  LoadAndClear();
  EXPECT_EQ(Item(kLedSwitch).Set(0, 0).result, RESULT_DONE);
  EXPECT_EQ(Item(kLedSwitch).Set(1, 0).result, RESULT_DONE);
  ASSERT_EQ(Mailbox().Requests().size(), 2u);
  for (const auto &r : Mailbox().Requests()) EXPECT_EQ(r.globalLockWord, 2u);
  EXPECT_EQ(Agent().Word(), 0u);
  EXPECT_EQ(LedByte(), 1);
  // A mapping left behind by either of the two calls would still be listed here.
  EXPECT_TRUE(Board().memory.LiveMappings().empty());
}

}  // namespace
