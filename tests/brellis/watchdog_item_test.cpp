// Group 0x11 through the loaded plug-in: the watchdog armed and disarmed in five
// configuration sequences, without the Global Lock.
#include <gtest/gtest.h>

#include "tests/brellis/cooling_fixture.h"
#include "tests/support/item_ids.h"

namespace {

using cooling::CoolingTest;

using support::kWatchdog;
using support::kWatchdogHeader;

using WatchdogItem = CoolingTest;

TEST_F(WatchdogItem, CountArmsAndZeroDisarmsInFiveSequences) {
  struct Case {
    uint32_t value;
    uint8_t control, activation;  // device 0x0D register 0xF0, device 0x08 register 0x30
    std::vector<std::string> ops;
    bool running;
  };
  const Case cases[] = {
      {30,
       0xFF,
       0x01,
       {"sio 0D:F0=FF", "sio 0D:F0<-EF", "sio 08:30=01", "sio 08:30<-11", "sio 08:F9<-1E"},
       true},
      {0,
       0xFF,
       0x11,
       {"sio 0D:F0=FF", "sio 0D:F0<-E7", "sio 08:30=11", "sio 08:30<-01", "sio 08:F9<-00"},
       false},
      // Only the low byte counts: 0x100 disarms as 0 does.
      {0x100,
       0x08,
       0x10,
       {"sio 0D:F0=08", "sio 0D:F0<-00", "sio 08:30=10", "sio 08:30<-00", "sio 08:F9<-00"},
       false},
      {0x1FF,
       0x10,
       0x00,
       {"sio 0D:F0=10", "sio 0D:F0<-08", "sio 08:30=00", "sio 08:30<-10", "sio 08:F9<-FF"},
       true},
  };
  LoadFresh();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    SetSio(0x0D, 0xF0, c.control);
    SetSio(0x08, 0x30, c.activation);
    ClearLog();
    auto s = Set(kWatchdog, c.value, 0);
    EXPECT_EQ(s.result, RESULT_DONE);
    EXPECT_EQ(Ops(), c.ops);  // no "lock": the Global Lock is not taken
    EXPECT_EQ(Chip().WatchdogRunning(), c.running);
    EXPECT_EQ(Board().log.Count(sim::Op::Sleep), 0u);
    EXPECT_TRUE(Traces().empty());
  }
}

TEST_F(WatchdogItem, ArmsWhileTheFirmwareHoldsTheGlobalLock) {
  LoadFresh();
  Agent().HoldForever();
  EXPECT_EQ(Set(kWatchdog, 5, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_TRUE(Chip().WatchdogRunning());
  EXPECT_EQ(Chip().WatchdogCount(), 5);
  EXPECT_EQ(Board().log.Count(sim::Op::Sleep), 0u);
}

TEST_F(WatchdogItem, ReadingBackIsNotSupported) {
  LoadFresh();
  auto s = Get(kWatchdog, 0xDEAD);
  EXPECT_EQ(s.result, RESULT_NOT_SUPPORTED);
  EXPECT_EQ(s.value, 0xDEADu);
  EXPECT_TRUE(Ops().empty());
  auto h = Get(kWatchdogHeader, 0xDEAD);
  EXPECT_EQ(h.result, RESULT_DONE);
  EXPECT_EQ(h.value, 0u);
  EXPECT_EQ(Item(kWatchdog).Info().flags, 0x08000000u);
  EXPECT_STREQ(Item(kWatchdog).Info().name, "Watch Dog Timer");
}

}  // namespace
