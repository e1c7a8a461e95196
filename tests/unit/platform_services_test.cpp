// Physical register access, PCI configuration access, the graphics presence questions and
// the millisecond delay, through a fresh copy of the services.
#include <ostream>

#include "sim/firmware/pci_space.h"
#include "tests/unit/platform_probe.h"

namespace {

using probe::ProbeTest;
using sim::PciConfigSpace;

// Written out as a number, so a changed status value in the services fails these tests.
constexpr uint32_t kInvalid = 0x80000002;

class PhysicalAccess : public ProbeTest {};

TEST_F(PhysicalAccess, EachWidthMapsItsPageOnceAndUnmaps) {
  // Two pages, with the accesses all in the second, so that the expected 0x90001000 cannot be
  // confused with the start of the region.
  Board().memory.AddRegion(0x90000000, 0x2000, "registers");
  // Little-endian bytes 44 33 22 11: the half word at +2 is 0x1122 and the byte at +1 is 0x33.
  Board().memory.Write32(0x90001230, 0x11223344);
  Load();
  Board().log.Clear();
  uint32_t v = 0;
  EXPECT_EQ(F().ReadPhys(0x90001230, 4, &v), 0u);
  EXPECT_EQ(v, 0x11223344u);
  // Zeroed because narrow reads keep the upper bits; otherwise the next result would be
  // 0x11221122.
  v = 0;
  EXPECT_EQ(F().ReadPhys(0x90001232, 2, &v), 0u);
  EXPECT_EQ(v, 0x1122u);
  v = 0;
  EXPECT_EQ(F().ReadPhys(0x90001231, 1, &v), 0u);
  EXPECT_EQ(v, 0x33u);
  EXPECT_EQ(F().WritePhys(0x90001234, 4, 0xA1B2C3D4), 0u);
  EXPECT_EQ(F().WritePhys(0x90001238, 2, 0xFFFF5566), 0u);  // cut to 16 bits
  EXPECT_EQ(F().WritePhys(0x9000123A, 1, 0x177), 0u);       // cut to 8 bits
  EXPECT_EQ(Board().memory.Read32(0x90001234), 0xA1B2C3D4u);
  EXPECT_EQ(Board().memory.Read16(0x90001238), 0x5566u);
  EXPECT_EQ(Board().memory.Read8(0x9000123A), 0x77u);
  EXPECT_EQ(Board().memory.Read8(0x9000123B), 0x00u);  // nothing beyond the width
  // Every access mapped the 4 KiB page anew and unmapped it.
  auto maps = Board().log.Filter(sim::Op::Map);
  // Three reads and three writes, with no mapping reused between them.
  ASSERT_EQ(maps.size(), 6u);
  for (const auto &m : maps) {
    EXPECT_EQ(m.address, 0x90001000u);
    EXPECT_EQ(m.width, 4096u);
  }
  EXPECT_EQ(Board().log.Count(sim::Op::Unmap), 6u);
}

TEST_F(PhysicalAccess, UnmappablePageGivesInvalidParameterAndLeavesTheWord) {
  Load();
  uint32_t v = 0xA5A5A5A5;
  EXPECT_EQ(F().ReadPhys(0x91000010, 4, &v), kInvalid);
  EXPECT_EQ(v, 0xA5A5A5A5u);
  // The narrow reads must also leave the low bits alone, which the final comparison of the whole
  // word shows.
  EXPECT_EQ(F().ReadPhys(0x91000010, 2, &v), kInvalid);
  EXPECT_EQ(F().ReadPhys(0x91000010, 1, &v), kInvalid);
  EXPECT_EQ(v, 0xA5A5A5A5u);
  EXPECT_EQ(F().WritePhys(0x91000010, 4, 1), kInvalid);
  // A page that exists but whose mapping fails.
  Board().memory.AddRegion(0x92000000, 0x1000, "r");
  Board().memory.FailMappingAt(0x92000000);
  EXPECT_EQ(F().WritePhys(0x92000010, 1, 0x5A), kInvalid);
  // The memory exists here, so it can be read behind the service's back to show that 0x5A never
  // arrived.
  EXPECT_EQ(Board().memory.Read8(0x92000010), 0u);
  // The log was not cleared after Load(), so this also requires that loading maps nothing.
  EXPECT_EQ(Board().log.Count(sim::Op::Map), 0u);
}

TEST_F(PhysicalAccess, AccessCrossingItsPageIsRefusedWithoutMapping) {
  Board().memory.AddRegion(0x90000000, 0x2000, "registers");
  Load();
  Board().log.Clear();
  uint32_t v = 7;
  // 0xFFE + 4 = 0x1002 runs past the page end at 0x1000. Both pages exist, so the refusal comes
  // from the crossing and not from absent memory.
  EXPECT_EQ(F().ReadPhys(0x90000FFE, 4, &v), kInvalid);
  EXPECT_EQ(F().WritePhys(0x90000FFF, 2, 1), kInvalid);
  EXPECT_EQ(v, 7u);
  // Failed attempts are counted too, which proves that the check comes before any mapping is
  // tried.
  EXPECT_EQ(Board().log.Count(sim::Op::Map) + Board().log.Count(sim::Op::MapFailed), 0u);
  // The last bytes of a page are reachable with accesses that end there.
  EXPECT_EQ(F().ReadPhys(0x90000FFC, 4, &v), 0u);
  EXPECT_EQ(F().ReadPhys(0x90000FFF, 1, &v), 0u);
}

class PciAccess : public ProbeTest {};

TEST_F(PciAccess, AddressesAreFormedFromTheFixedWindow) {
  Load();
  EXPECT_EQ(F().PciConfigAddress(0, 2, 0, 0), 0xC0010000u);
  EXPECT_EQ(F().PciConfigAddress(1, 0, 0, 0x10), 0xC0100010u);
  // Window base 0xC0000000 plus bus << 20, device << 15, function << 12 and the offset: 31 << 15
  // is 0xF8000, 4 << 12 is 0x4000, and with 0x20 that gives 0xC00FC020.
  EXPECT_EQ(F().PciConfigAddress(0, 31, 4, 0x20), 0xC00FC020u);
  EXPECT_EQ(F().PciConfigAddress(0xFF, 0, 0, 0), 0xCFF00000u);
}

TEST_F(PciAccess, ReadsAndWritesReachTheFunctionsRegisters) {
  auto &pci = Board().Get<PciConfigSpace>();
  pci.AddFunction(1, 0, 0, 0x10DE, 0x2684);
  pci.Write32(1, 0, 0, 0x10, 0xF6000000);
  Load();
  Board().log.Clear();
  uint32_t v = 0;
  // Function 0:2.0 comes with the default board; only the one on bus 1 was added above.
  EXPECT_EQ(F().PciRead(0, 2, 0, 0, 2, &v), 0u);
  EXPECT_EQ(v, 0x8086u);
  ASSERT_EQ(Board().log.Filter(sim::Op::Map).size(), 1u);
  EXPECT_EQ(Board().log.Filter(sim::Op::Map)[0].address, 0xC0010000u);
  Board().log.Clear();
  EXPECT_EQ(F().PciRead(1, 0, 0, 0x10, 4, &v), 0u);
  EXPECT_EQ(v, 0xF6000000u);
  // The offset 0x10 is gone: what gets mapped is the page holding the function's registers.
  EXPECT_EQ(Board().log.Filter(sim::Op::Map)[0].address, 0xC0100000u);
  EXPECT_EQ(F().PciWrite(1, 0, 0, 0x04, 2, 0x0006), 0u);
  EXPECT_EQ(pci.Read16(1, 0, 0, 0x04), 0x0006u);
  EXPECT_EQ(F().PciWrite(1, 0, 0, 0x0C, 1, 0x10), 0u);
  EXPECT_EQ(pci.Read8(1, 0, 0, 0x0C), 0x10u);
  EXPECT_EQ(F().PciWrite(1, 0, 0, 0x18, 4, 0x00010100), 0u);
  EXPECT_EQ(pci.Read32(1, 0, 0, 0x18), 0x00010100u);
  v = 0;
  EXPECT_EQ(F().PciRead(1, 0, 0, 0x0C, 1, &v), 0u);
  EXPECT_EQ(v, 0x10u);
  // An absent function of a present bus reads all ones; an absent bus cannot be mapped.
  EXPECT_EQ(F().PciRead(0, 5, 0, 0, 4, &v), 0u);
  EXPECT_EQ(v, 0xFFFFFFFFu);
  v = 0x1234;
  EXPECT_EQ(F().PciRead(7, 0, 0, 0, 2, &v), kInvalid);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(F().PciWrite(7, 0, 0, 0, 4, 1), kInvalid);
}

class GraphicsPresence : public ProbeTest {};

TEST_F(GraphicsPresence, VendorIdIsReadAndTraced) {
  Load();
  uint16_t vendor = 0;
  F().ReadIgdVendorId(&vendor);
  EXPECT_EQ(vendor, 0x8086u);
  ASSERT_FALSE(Board().system.debugOutput.empty());
  EXPECT_EQ(Board().system.debugOutput.back(), "IGD Present = 0x8086.\r\n");
}

TEST_F(GraphicsPresence, FailedVendorIdReadLeavesTheWord) {
  // This is the configuration page of 0:2.0, so other functions stay readable.
  Board().memory.FailMappingAt(0xC0010000);
  Load();
  uint16_t vendor = 0x1234;
  F().ReadIgdVendorId(&vendor);
  EXPECT_EQ(vendor, 0x1234u);
  // The trace prints the caller's word even after a failed read, so that word must be initialised
  // before the call.
  EXPECT_EQ(Board().system.debugOutput.back(), "IGD Present = 0x1234.\r\n");
  // Graphics disabled in DEVEN: the function reads all ones.
  Board().memory.ClearFaults();
  // Unlike the failed mapping, this read succeeds, so the word is overwritten with all ones.
  Board().Get<PciConfigSpace>().RemoveFunction(0, 2, 0);
  F().ReadIgdVendorId(&vendor);
  EXPECT_EQ(vendor, 0xFFFFu);
}

// The answer is 1 only when bit 1 of reg50 is clear and bit 4 of reg54 is set.
struct IgdCase {
  uint32_t reg50, reg54;
  uint8_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of IgdCase.
// The answer is widened to int because a uint8_t would print as a character.
void PrintTo(const IgdCase &c, std::ostream *out) {
  *out << "reg50=0x" << std::hex << c.reg50 << " reg54=0x" << c.reg54 << " -> " << std::dec
       << int{c.expected};
}

class IgdOrOgd : public ProbeTest, public ::testing::WithParamInterface<IgdCase> {};

TEST_P(IgdOrOgd, AnswerFollowsReg50Bit1AndReg54Bit4) {
  auto &pci = Board().Get<PciConfigSpace>();
  pci.Write32(0, 0, 0, 0x50, GetParam().reg50);
  pci.Write32(0, 0, 0, 0x54, GetParam().reg54);
  Load();
  EXPECT_EQ(*F().IgdOrOgd(), 0u);  // zero at load
  F().ReadIgdOrOgd(F().IgdOrOgd());
  EXPECT_EQ(*F().IgdOrOgd(), GetParam().expected);
  const auto &out = Board().system.debugOutput;
  // Other traces may come earlier, so only the last two lines are compared; the size check keeps
  // the index size() - 2 from wrapping below zero.
  ASSERT_GE(out.size(), 2u);
  char line[64];
  std::snprintf(line, sizeof line, "Reg50 = 0x%X.\r\n", GetParam().reg50);
  EXPECT_EQ(out[out.size() - 2], line);
  std::snprintf(line, sizeof line, "Reg54 = 0x%X.\r\n", GetParam().reg54);
  EXPECT_EQ(out[out.size() - 1], line);
}

// The near-full masks show that other bits do not matter: 0xFFFFFFFD has every bit but bit 1 and
// still gives 1, while 0xFFFFFFEF lacks only bit 4 and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, IgdOrOgd,
    ::testing::Values(IgdCase{PciConfigSpace::kDefaultGgc, PciConfigSpace::kDefaultDeven, 1},
                      IgdCase{0x0, 0x10, 1}, IgdCase{0x2, 0x10, 0}, IgdCase{0x2, 0xFFFFFFFF, 0},
                      IgdCase{0xFFFFFFFD, 0x10, 1}, IgdCase{0x0, 0xFFFFFFEF, 0},
                      IgdCase{0x2, 0x0, 0}));

TEST_F(GraphicsPresence, HostBridgeThatCannotBeReadCountsAsZero) {
  // Both registers lie in this page, that of 0:0.0, so one fault fails both reads.
  Board().memory.FailMappingAt(0xC0000000);
  Load();
  uint8_t answer = 7;
  F().ReadIgdOrOgd(&answer);
  // With both words zero, bit 4 of reg54 is clear, so the answer is 0. The starting 7 shows that
  // it is written even on failure, unlike the vendor id.
  EXPECT_EQ(answer, 0u);
  const auto &out = Board().system.debugOutput;
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2], "Reg50 = 0x0.\r\n");
  EXPECT_EQ(out[out.size() - 1], "Reg54 = 0x0.\r\n");
}

class Delay : public ProbeTest {};

// The simulated tick count advances by one on every read.
TEST_F(Delay, WaitsUntilMoreThanTheGivenMillisecondsHavePassed) {
  Load();
  // For n = 1 the start reads t; t + 1 differs by 1, which is not more than n, and t + 2 ends the
  // wait: three reads.
  for (uint32_t n : {1u, 10u, 250u}) {
    uint64_t before = Board().clock.Elapsed();
    F().DelayMilliseconds(n);
    uint64_t passed = Board().clock.Elapsed() - before;
    // Start read, then reads until the difference exceeds n: n + 2 reads in all.
    EXPECT_EQ(passed, n + 2) << n;
  }
  EXPECT_EQ(Board().log.Count(sim::Op::Sleep), 0u);  // busy-waits, never sleeps
}

TEST_F(Delay, ZeroReturnsOnceTheTickHasAdvancedOnce) {
  Load();
  // With a step of 7 the first read after the start already differs by 7, more than 0, so the loop
  // ends there.
  Board().clock.SetReadStep(7);
  uint64_t before = Board().clock.Elapsed();
  F().DelayMilliseconds(0);
  EXPECT_EQ(Board().clock.Elapsed() - before, 14u);  // two reads
}

TEST_F(Delay, WrapOfTheTickCountDoesNotLengthenIt) {
  Load();
  // Ten milliseconds from here pass the 32-bit limit. An unsigned difference from the start stays
  // correct across the wrap, so the wait takes the usual n + 2 = 12 ticks.
  Board().clock.SetTickCount(0xFFFFFFFB);
  uint64_t before = Board().clock.Elapsed();
  F().DelayMilliseconds(10);
  EXPECT_EQ(Board().clock.Elapsed() - before, 12u);
  // 0xFFFFFFFB + 12 wraps to 7.
  EXPECT_LT(Board().clock.Now(), 0x10u);  // the count wrapped during the wait
}

}  // namespace
