/*
 * Drives the simulated board through platform calls such as MapPhysToLin, SetPortValReg and Sleep,
 * then compares what they return with the board's own state and log. Each test starts from a reset
 * board and adds just the regions, ports, handlers or registers it needs. The calls take no board
 * argument and reach the one sim::board() returns, so a test's setup and the code it exercises
 * share that object.
 */
#include <gtest/gtest.h>

#include "platform/ferrox.h"
#include "platform/system_services.h"
#include "sim/board.h"

namespace {

class BoardCore : public ::testing::Test {
 protected:
  void SetUp() override { sim::board().Reset(); }
  sim::Board &B() { return sim::board(); }
};

TEST_F(BoardCore, MappingMustLieInsideOneRegion) {
  B().memory.AddRegion(0x100000, 0x2000, "a");
  B().memory.AddRegion(0x102000, 0x1000, "b");
  void *h = nullptr;
  // The request ends at 0x102800, 0x800 bytes into b. The two regions touch, but a mapping may not
  // run from one into the next.
  EXPECT_EQ(MapPhysToLin(0x101800, 0x1000, &h), nullptr);  // straddles a and b
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(MapPhysToLin(0x200000, 4, &h), nullptr);  // no memory at all
  EXPECT_EQ(MapPhysToLin(0x100000, 0, &h), nullptr);
  // 0x101FFC + 4 is 0x102000, exactly the end of a, so the last four bytes still map.
  uint8_t *p = MapPhysToLin(0x101FFC, 4, &h);
  ASSERT_NE(p, nullptr);
  p[0] = 0xAB;
  EXPECT_EQ(B().memory.Read8(0x101FFC), 0xAB);  // the mapping aliases the backing
  EXPECT_EQ(B().memory.LiveMappings().size(), 1u);
  // A refused unmap leaves the mapping live, which is why the right pointer still succeeds
  // afterwards.
  EXPECT_FALSE(UnmapPhysicalMemory(h, p + 1));  // wrong pointer for the handle
  EXPECT_TRUE(UnmapPhysicalMemory(h, p));
  EXPECT_FALSE(UnmapPhysicalMemory(h, p));  // twice
  EXPECT_TRUE(B().memory.LiveMappings().empty());
  // The straddling, unbacked and zero-length requests make three; the wrong pointer and the
  // repeated unmap make the two below.
  EXPECT_EQ(B().log.Count(sim::Op::MapFailed), 3u);
  EXPECT_EQ(B().log.Count(sim::Op::BadUnmap), 2u);
}

TEST_F(BoardCore, ReadingPastAMappingFaults) {
  B().memory.AddRegion(0x100000, 0x10000, "ram");
  void *h = nullptr;
  uint8_t *p = MapPhysToLin(0x100FF0, 16, &h);
  ASSERT_NE(p, nullptr);
  // p[16] is address 0x101000, still inside the region, so the fault comes from the end of the
  // mapping. The volatile read keeps the compiler from dropping the access, and the death test
  // runs in a child process, so p stays mapped here.
  EXPECT_DEATH({ volatile uint8_t v = p[16]; (void)v; }, "");
  UnmapPhysicalMemory(h, p);
  EXPECT_DEATH({ volatile uint8_t v = p[0]; (void)v; }, "");  // and after unmapping
  // The same pages mapped again alias the backing, and are as dead once unmapped.
  uint8_t *again = MapPhysToLin(0x100FF0, 16, &h);
  ASSERT_NE(again, nullptr);
  again[15] = 0x5C;
  EXPECT_EQ(B().memory.Read8(0x100FFF), 0x5C);
  EXPECT_DEATH({ volatile uint8_t v = again[16]; (void)v; }, "");
  EXPECT_TRUE(UnmapPhysicalMemory(h, again));
  EXPECT_DEATH({ volatile uint8_t v = again[0]; (void)v; }, "");
}

TEST_F(BoardCore, MappingFaultsByNumberAndAddress) {
  B().memory.AddRegion(0x100000, 0x10000, "ram");
  void *h;
  // The second request fails and the third succeeds without ClearFaults, so a numbered fault hits
  // one request.
  B().memory.FailMappingNumber(2);
  uint8_t *first = MapPhysToLin(0x100000, 4, &h);
  EXPECT_NE(first, nullptr);
  UnmapPhysicalMemory(h, first);
  EXPECT_EQ(MapPhysToLin(0x100000, 4, &h), nullptr);
  uint8_t *third = MapPhysToLin(0x100000, 4, &h);
  EXPECT_NE(third, nullptr);
  UnmapPhysicalMemory(h, third);
  B().memory.FailMappingAt(0x100010);
  EXPECT_EQ(MapPhysToLin(0x100010, 4, &h), nullptr);
  B().memory.ClearFaults();
  uint8_t *p = MapPhysToLin(0x100010, 4, &h);
  EXPECT_NE(p, nullptr);
  UnmapPhysicalMemory(h, p);
}

TEST_F(BoardCore, AllocationsComeFromThePoolWithALedger) {
  uint64_t h1 = 0, h2 = 0;
  uint64_t a = AllocatePhysMemory(0x11, &h1);
  uint64_t b = AllocatePhysMemory(0x20000, &h2);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_GE(b, a + 0x1000);  // page-granular, no overlap
  EXPECT_EQ(B().allocator.Live().size(), 2u);
  EXPECT_TRUE(FreePhysMemory(h1));
  EXPECT_FALSE(FreePhysMemory(h1));
  // Two allocations have already succeeded, so number 1 means the next one from here.
  B().allocator.FailAllocationNumber(1);
  // Starts nonzero so that the check below proves a failed allocation clears the handle.
  uint64_t h3 = 7;
  EXPECT_EQ(AllocatePhysMemory(16, &h3), 0u);
  EXPECT_EQ(h3, 0u);
  EXPECT_TRUE(FreePhysMemory(h2));
  EXPECT_TRUE(B().allocator.Live().empty());
}

TEST_F(BoardCore, UnclaimedPortsReadAllOnesAndAreLogged) {
  uint32_t v = 0;
  GetPortVal(0x1234, &v, 1);
  // The value is as wide as the access: one byte gives 0xFF, four give 0xFFFFFFFF.
  EXPECT_EQ(v, 0xFFu);
  GetPortVal(0x1234, &v, 4);
  EXPECT_EQ(v, 0xFFFFFFFFu);
  auto latch = std::make_shared<sim::LatchPorts>();
  B().ports.Attach(0x80, 0x80, latch);
  SetPortVal(0x80, 0x5A, 1);
  GetPortVal(0x80, &v, 1);
  EXPECT_EQ(v, 0x5Au);
  auto accesses = B().log.PortAccesses(0x1234);
  ASSERT_EQ(accesses.size(), 2u);
  EXPECT_TRUE(accesses[0].unclaimed);
  EXPECT_EQ(B().log.PortWrites(0x80), std::vector<uint8_t>{0x5A});
}

TEST_F(BoardCore, SmiHandlersSeeThePreloadedRegisters) {
  uint32_t seen = 0;
  B().smi->On(0x42, [&](uint32_t regs[7]) {
    seen = regs[1];
    regs[6] = 0x99;  // a handler may hand a value back
    return std::string("answered");
  });
  uint32_t regs[7] = {0, 0x1234, 0, 0, 0, 0, 0};
  // Writing 0x42 to port 0xB2 runs the handler before the call returns, and its change to regs[6]
  // reaches the caller's array.
  SetPortValReg(0xB2, 0x42, 1, regs);
  EXPECT_EQ(seen, 0x1234u);
  EXPECT_EQ(regs[6], 0x99u);
  SetPortVal(0xB2, 0x43, 1);
  auto smis = B().log.Filter(sim::Op::Smi);
  ASSERT_EQ(smis.size(), 2u);
  EXPECT_EQ(smis[0].text, "answered");
  EXPECT_EQ(smis[1].text, "no handler");
}

TEST_F(BoardCore, MsrsAndCpuid) {
  B().cpu.SetMsr(0x1A0, 0x1122334455667788ull);
  uint32_t v[2] = {};
  EXPECT_TRUE(FERROX_ReadMSR(0x1A0, v));
  // Element 0 holds the low half and element 1 the high half, so writing {1, 2} below stores
  // 0x0000000200000001.
  EXPECT_EQ(v[0], 0x55667788u);
  EXPECT_EQ(v[1], 0x11223344u);
  const uint32_t w[2] = {1, 2};
  EXPECT_TRUE(FERROX_WriteMSR(0x1A0, w));
  EXPECT_EQ(B().cpu.Msr(0x1A0), 0x0000000200000001ull);
  EXPECT_FALSE(FERROX_ReadMSR(0x999, v));
  // v[0] still held 0x55667788, so a failed read must clear it.
  EXPECT_EQ(v[0], 0u);
  B().cpu.SetCpuidLeaf(6, {1, 2, 3, 4});
  uint32_t r[4] = {};
  CpuidEx(6, 0, r);
  EXPECT_EQ(r[2], 3u);
}

TEST_F(BoardCore, VirtualClockAdvancesOnReadsAndSleeps) {
  B().clock.SetTickCount(0xFFFFFFFE);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFEu);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
  EXPECT_EQ(GetTickCount(), 0u);  // wraps at 2^32
  bool fired = false;
  B().clock.After(10, [&] { fired = true; });
  // No tick count is read between the two sleeps, because a read moves the clock too; 9 + 1 then
  // lands exactly on the deadline of 10.
  Sleep(9);
  EXPECT_FALSE(fired);
  Sleep(1);
  EXPECT_TRUE(fired);
  EXPECT_EQ(B().log.Count(sim::Op::Sleep), 2u);
}

TEST_F(BoardCore, FirmwareTableServiceModes) {
  void *k = LoadLibraryA("KERNEL32.DLL");
  ASSERT_NE(k, nullptr);
  EXPECT_NE(GetProcAddress(k, "GetSystemFirmwareTable"), nullptr);
  EXPECT_EQ(GetProcAddress(k, "SomethingElse"), nullptr);
  // The library handle stays valid here; just the lookup of the function fails.
  B().system.service = sim::FirmwareTableService::Absent;
  EXPECT_EQ(GetProcAddress(k, "GetSystemFirmwareTable"), nullptr);
  B().system.kernel32Loadable = false;
  EXPECT_EQ(LoadLibraryA("kernel32.dll"), nullptr);
  OutputDebugStringA("hello\r\n");
  EXPECT_EQ(B().system.debugOutput.back(), "hello\r\n");
}

}  // namespace
