// The modelled cost of a span of the board's work: each operation at its table cost, flash
// work by sectors and pages, and the virtual time the span waited.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ferrox.h"
#include "platform/system_services.h"
#include "sim/board.h"
#include "sim/flash/firmware_buffers.h"

namespace {

using sim::CostMeter;
using sim::FirmwareBuffers;

class CostModel : public ::testing::Test {
 protected:
  void SetUp() override { sim::InstallDefaultBoard(B()); }
  sim::Board &B() { return sim::board(); }
};

TEST_F(CostModel, EachOperationCostsWhatTheTableSays) {
  B().cost = {1, 10, 100, 1000, 10000, 100000, 0, 0};  // tells every operation apart
  void *h = nullptr;
  uint32_t v = 0, msr[2] = {};
  uint64_t block = 0;
  struct Case {
    std::function<void()> act;
    double expected;
  };
  const Case cases[] = {
      {[&] { GetPortVal(0x80, &v, 1); }, 1},
      {[&] { SetPortVal(0x80, 1, 1); }, 1},
      {[&] { FERROX_ReadMSR(0x150, msr); }, 10},
      {[&] { MapPhysToLin(FirmwareBuffers::kBase, 16, &h); }, 100},
      {[&] { UnmapPhysicalMemory(h, nullptr); }, 1000},  // refused, but the call was made
      {[&] { AllocatePhysMemory(0x1000, &block); }, 10000},
      {[&] { FreePhysMemory(block); }, 10000},
      {[&] { SetPortVal(0xB2, 0x42, 1); }, 1 + 100000},  // the port write and the SMI
      {[&] { OutputDebugStringA("x"); }, 0},
  };
  for (const Case &c : cases) {
    CostMeter meter(B());
    c.act();
    EXPECT_DOUBLE_EQ(meter.Now().operations, c.expected) << &c - cases;
    EXPECT_EQ(meter.Now().waited, 0u);
  }
}

TEST_F(CostModel, WaitsCountAsTheVirtualTimeThatPassed) {
  CostMeter meter(B());
  Sleep(5);
  for (int i = 0; i < 3; ++i) GetTickCount();  // a busy wait on the tick count
  sim::ModelledTime t = meter.Now();
  EXPECT_EQ(t.waited, 8u);
  EXPECT_DOUBLE_EQ(t.Microseconds(), t.operations + 8000);
}

TEST_F(CostModel, FlashWorkCostsWholeSectorsAndPages) {
  auto &m = B().memory;
  auto request = [&](uint32_t offset, uint32_t length, uint8_t command) {
    m.Write32(FirmwareBuffers::kFlashRequest, static_cast<uint32_t>(FirmwareBuffers::kFlashData));
    m.Write32(FirmwareBuffers::kFlashRequest + 4, 0);
    m.Write32(FirmwareBuffers::kFlashRequest + 8, offset);
    m.Write32(FirmwareBuffers::kFlashRequest + 12, length);
    uint32_t regs[7] = {0, static_cast<uint32_t>(FirmwareBuffers::kFlashRequest)};
    SetPortValReg(0xB2, command, 1, regs);
  };
  const sim::CostTable &t = B().cost;
  const double smi = t.portAccess + t.softwareSmi;
  struct Case {
    uint8_t command;
    uint32_t length;
    double expected;
  };
  for (const Case &c :
       {Case{0x22, 0x1000, smi + t.spiErase4K}, Case{0x22, 0x1001, smi + 2 * t.spiErase4K},
        Case{0x23, 0x1000, smi + 16 * t.spiProgram256}, Case{0x23, 1, smi + t.spiProgram256},
        Case{0x23, 0x30000, smi},  // past the data buffer: refused, no work
        Case{0x20, 0, smi}}) {
    CostMeter meter(B());
    request(0x600000, c.length, c.command);
    EXPECT_DOUBLE_EQ(meter.Now().operations, c.expected)
        << std::hex << int(c.command) << " " << c.length;
  }
}

}  // namespace
