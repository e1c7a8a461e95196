// A fresh board's memory: copy-on-write regions and recycled backings start exactly as a new
// board must, whatever the board before them did.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ferrox.h"
#include "sim/board.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/pci_space.h"
#include "sim/flash/default_image.h"
#include "sim/flash/spi_flash.h"
#include "sim/region_image.h"

namespace {

using sim::PhysicalMemory;

class BoardMemory : public ::testing::Test {
 protected:
  void SetUp() override { sim::InstallDefaultBoard(B()); }
  sim::Board &B() { return sim::board(); }
};

TEST_F(BoardMemory, MappingsOfACopyOnWriteRegionSeeEveryChangeBothWays) {
  auto &flash = B().Get<sim::SpiFlash>();
  void *h1 = nullptr, *h2 = nullptr;
  uint8_t *window = MapPhysToLin(sim::SpiFlash::kBase, sim::SpiFlash::kSize, &h1);
  uint8_t *top = MapPhysToLin(0xFFF00000, 0x100000, &h2);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(std::memcmp(window, sim::DefaultFlashImage().data(), sim::SpiFlash::kSize), 0);
  flash.Erase(0xF40000, 0x1000);  // the firmware changes the flash under both windows
  EXPECT_EQ(window[0xF40000], 0xFF);
  EXPECT_EQ(top[0x40000], 0xFF);
  top[0x40001] = 0x42;  // and a store through one window shows in the other
  EXPECT_EQ(window[0xF40001], 0x42);
  EXPECT_EQ(flash.Data()[0xF40001], 0x42);
  EXPECT_TRUE(UnmapPhysicalMemory(h2, top));
  EXPECT_TRUE(UnmapPhysicalMemory(h1, window));
  EXPECT_TRUE(B().memory.LiveMappings().empty());
}

TEST_F(BoardMemory, ReadingPastACopyOnWriteRegionFaults) {
  void *h = nullptr;
  uint8_t *window = MapPhysToLin(sim::SpiFlash::kBase, sim::SpiFlash::kSize, &h);
  ASSERT_NE(window, nullptr);
  EXPECT_DEATH(
      {
        volatile uint8_t v = window[sim::SpiFlash::kSize];
        (void)v;
      },
      "");
  EXPECT_DEATH(
      {
        volatile uint8_t v = window[-1];
        (void)v;
      },
      "");
  UnmapPhysicalMemory(h, window);
}

// Everything a board may leave behind, in every kind of region: the next default board
// must not show any of it.
TEST_F(BoardMemory, ANewBoardShowsNothingTheLastOneWrote) {
  auto &m = B().memory;
  const uint64_t pool = sim::PhysAllocator::kPoolBase;
  const uint64_t pci = sim::PciConfigSpace::kBase;
  m.Fill(pool + 0x1234, 0xA5, 0x30000);  // several pages, neither end page-aligned
  m.Write8(pool + sim::PhysAllocator::kPoolSize - 1, 0x5A);
  m.Write32(sim::AcpiTables::kTablesBase + 0x1F000, 0xDEADBEEF);
  m.Write8(sim::AcpiTables::kBiosAreaBase + 0x1FFFF, 0x77);
  m.Write32(pci + 0x8000, 0x12345678);  // device 1: absent by default
  B().Get<sim::SpiFlash>().Erase(0xF40000, 0x10000);

  sim::InstallDefaultBoard(B());
  EXPECT_EQ(m.Read8(pool + 0x1234), 0);
  EXPECT_EQ(m.Read8(pool + 0x31233), 0);
  EXPECT_EQ(m.Read8(pool + sim::PhysAllocator::kPoolSize - 1), 0);
  EXPECT_EQ(m.Read32(sim::AcpiTables::kTablesBase + 0x1F000), 0u);
  EXPECT_EQ(m.Read8(sim::AcpiTables::kBiosAreaBase + 0x1FFFF), 0);
  EXPECT_EQ(m.Read32(pci + 0x8000), 0xFFFFFFFFu);
  EXPECT_EQ(m.Read16(pci), sim::PciConfigSpace::kIntelVendor);
  EXPECT_TRUE(B().Get<sim::SpiFlash>().Contents() == sim::DefaultFlashImage());
}

TEST_F(BoardMemory, ZeroFillsClearExactlyTheirRange) {
  auto &m = B().memory;
  const uint64_t at = sim::PhysAllocator::kPoolBase + 0x10000;
  m.Fill(at, 0xEE, 0x8000);
  // Partial pages at both ends, whole pages between, and pages never written.
  for (auto [from, length] :
       {std::pair<uint64_t, size_t>{0x0FFF, 0x2002}, {0x5000, 0x1000}, {0x7FFF, 0x100000}}) {
    m.Fill(at + from, 0, length);
    EXPECT_EQ(m.Read8(at + from - 1), 0xEE) << std::hex << from;
    EXPECT_EQ(m.Read8(at + from), 0) << std::hex << from;
    EXPECT_EQ(m.Read8(at + from + length - 1), 0) << std::hex << from;
  }
  EXPECT_EQ(m.Read8(at + 0x3001), 0xEE);
  EXPECT_EQ(m.Read8(at + 0x4FFF), 0xEE);
  EXPECT_EQ(m.Read8(at + 0x6000), 0xEE);
}

TEST_F(BoardMemory, ARegionImageMayNotBeSmallerThanItsRegion) {
  sim::RegionImage small(0x1000, 0xFF);
  EXPECT_THROW(B().memory.AddRegion(0x100000, 0x2000, "too-big", small), std::invalid_argument);
  EXPECT_EQ(B().memory.RegionAt(0x100000), nullptr);
  B().memory.AddRegion(0x100000, 0x800, "half-page", small);
  EXPECT_EQ(B().memory.Read8(0x1007FF), 0xFF);
}

}  // namespace
