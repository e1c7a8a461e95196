// The access log: plain records, each read back in its own words, decoded only when read.
#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <string>

#include "platform/ferrox.h"
#include "platform/system_services.h"
#include "sim/board.h"
#include "sim/board_snapshot.h"
#include "sim/flash/post_code_port.h"
#include "sim/flash/rtc_cmos.h"

namespace {

using sim::Access;
using sim::Op;

class BoardLog : public ::testing::Test {
 protected:
  void SetUp() override { sim::board().Reset(); }
  sim::Board &B() { return sim::board(); }
  // Formats the newest entry, so at least one must have been logged since the reset. The + 2 skips
  // the closing bracket and the space after it.
  std::string Last() {
    std::string line = sim::AccessLog::Describe(B().log.Entries().back());
    return line.substr(line.find(']') + 2);  // without the time stamp
  }
};

TEST_F(BoardLog, EachEntryNamesItsOwnFields) {
  B().memory.AddRegion(0x100000, 0x1000, "ram");
  void *h = nullptr;
  uint32_t v = 0;
  uint32_t msr[2] = {};
  // Pairs an action with the exact line its newest log entry must produce.
  struct Case {
    std::function<void()> act;
    std::string line;
  };
  // The order matters: the map case fills h, and the bad-unmap case after it passes that handle
  // with a null pointer. Handle 0x1000 is the one the first mapping after a reset receives.
  const Case cases[] = {
      {[&] { GetPortVal(0x2E, &v, 1); }, "port-read port=0x2E width=1 value=0xFF unclaimed"},
      {[&] { SetPortVal(0x80, 0xF0, 1); }, "port-write port=0x80 width=1 value=0xF0 unclaimed"},
      {[&] { FERROX_ReadMSR(0x150, msr); },
       "msr-read index=0x150 value=0x0000000000000000 no such MSR"},
      {[&] { MapPhysToLin(0x100010, 0x24, &h); }, "map phys=0x100010 length=0x24 handle=0x1000"},
      {[&] { UnmapPhysicalMemory(h, nullptr); }, "bad-unmap handle=0x1000"},
      {[&] { MapPhysToLin(0x200000, 4, &h); }, "map-failed phys=0x200000 length=0x4"},
      {[&] { Sleep(3); }, "sleep ms=3"},
      {[&] { SetPortVal(0xB2, 0x90, 1); }, "smi command=0x90 port=0xB2 no handler"},
      {[&] { OutputDebugStringA("Brellis: hi\r\n"); }, "debug \"Brellis: hi\\r\\n\""},
      {[&] { LoadLibraryA("kernel32.dll"); }, "load-library loaded=yes \"kernel32.dll\""},
      {[&] { B().Note("firmware released the Global Lock"); },
       "note firmware released the Global Lock"},
  };
  for (const Case &c : cases) {
    c.act();
    EXPECT_EQ(Last(), c.line);
  }
}

TEST_F(BoardLog, ARecordHandlerIsDecodedOnlyWhenTheLogIsRead) {
  // Static because the decode lambda captures nothing yet must count its calls; it is zeroed next
  // so that a repeated run in the same process starts afresh.
  static int decoded = 0;
  decoded = 0;
  B().smi->OnRecord(0x23, [](uint32_t regs[7], Access &entry) {
    // The handler stores raw numbers and a decode function, leaving the building of text for
    // later.
    entry.detail[0] = regs[1];
    entry.detailFlags = 1;
    entry.decode = [](const Access &a, std::string &out) {
      ++decoded;
      out = "write request " + std::to_string(a.detail[0]) + (a.detailFlags ? " done" : "");
    };
  });
  uint32_t regs[7] = {0, 1234, 0, 0, 0, 0, 0};
  for (int i = 0; i < 100; ++i) SetPortValReg(0xB2, 0x23, 1, regs);
  EXPECT_EQ(decoded, 0);
  auto smis = B().log.Filter(Op::Smi);
  // Filtering and counting the entries must not decode them either, as the count of 1 after a
  // single Detail() call shows.
  ASSERT_EQ(smis.size(), 100u);
  EXPECT_EQ(smis[0].Detail(), "write request 1234 done");
  EXPECT_EQ(decoded, 1);
  // Describe uses the same decoder, so the decoded text ends the line where a plain handler's
  // answer would stand.
  EXPECT_EQ(Last(), "smi command=0x23 port=0xB2 write request 1234 done");
}

// Letting go of the records a long-running program would pile up keeps what the devices hold:
// the POST code on display stays, the codes and CMOS writes before it go.
TEST_F(BoardLog, DroppedRecordsLeaveTheBoardAsItWas) {
  sim::InstallDefaultBoard(B());
  for (uint32_t code : {0x11u, 0x22u}) SetPortVal(0x80, code, 1);
  SetPortVal(0x70, 0x0E, 1);
  SetPortVal(0x71, 0x5A, 1);
  OutputDebugStringA("Brellis: hi\r\n");
  const sim::BoardSnapshot before = sim::TakeSnapshot(B());
  B().DropRecords();
  EXPECT_EQ(sim::SnapshotChanges(before, sim::TakeSnapshot(B())), std::vector<std::string>{});
  EXPECT_EQ(B().Get<sim::PostCodePort>().codes, std::vector<uint8_t>{0x22});
  EXPECT_TRUE(B().Get<sim::RtcCmos>().writes.empty());
  EXPECT_EQ(B().log.Size(), 0u);
  EXPECT_TRUE(B().system.debugOutput.empty());
  uint32_t shown = 0;
  GetPortVal(0x80, &shown, 1);
  EXPECT_EQ(shown, 0x22u);
}

}  // namespace
