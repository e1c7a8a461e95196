// The SMBus controller and the regulator variant through a fresh copy of the buses: the
// shape of a transaction, its endings, the semaphore, the I/O base search, the board id.
#include <thread>
#include <vector>

#include "sim/buses/bus_models.h"
#include "sim/buses/chipset_gpio.h"
#include "sim/buses/smbus_host.h"
#include "sim/firmware/pci_space.h"
#include "tests/unit/buses_probe.h"

namespace {

using probe::BusProbeTest;
using probe::PortOp;
using sim::SmbusHostController;

constexpr uint32_t kDeviceError = 0x80000007;
constexpr uint16_t kBase = SmbusHostController::kDefaultIoBase;
constexpr uint16_t kStatus = kBase, kControl = kBase + 2, kCommand = kBase + 3,
                   kAddress = kBase + 4, kData = kBase + 5, kAux = kBase + 0x0D;
constexpr uint16_t kDelayPort = 0xED;

class Smbus : public BusProbeTest {
 protected:
  SmbusHostController &Host() { return Board().Get<SmbusHostController>(); }
  size_t Count(char kind, uint16_t port) const {
    size_t n = 0;
    for (const PortOp &op : PortOps())
      if (op.kind == kind && op.port == port) ++n;
    return n;
  }
  // The ending every transaction runs, from the closing wait on (its wait of one read).
  static std::vector<PortOp> Ending(uint8_t statusSeen) {
    return {{'R', kStatus, statusSeen},
            {'W', kStatus, 0xBF},
            {'R', kAux, 0},
            {'W', kAux, 0},
            {'W', kStatus, 0x40}};
  }
};

TEST_F(Smbus, ReadByteIsOneTransactionUnderTheSemaphoreAndKeepsTheBase) {
  sim::CpuRegulator(Board()).SetRegister(0x1D, 0x5A);
  Load();
  EXPECT_EQ(F().SmbusReadByte(0x20, 0x1D), 0x5Au);
  std::vector<PortOp> expected = {
      {'R', kStatus, 0x00},  // finds the semaphore clear: taken
      {'R', kStatus, 0x40},    {'W', kStatus, 0xBF},  {'W', kCommand, 0x1D},
      {'W', kAddress, 0x41},   {'W', kControl, 0x08}, {'W', kControl, 0x48},
      {'R', kDelayPort, 0xFF}, {'R', kStatus, 0x42},  {'R', kData, 0x5A},
  };
  for (const PortOp &op : Ending(0x42)) expected.push_back(op);
  EXPECT_EQ(PortOps(), expected);
  EXPECT_FALSE(Host().SemaphoreTaken());
  // The base was read once from 0:31.4, through the whole bus-0 window, and is kept.
  auto maps = Board().log.Filter(sim::Op::Map);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].address, 0xC0000000u);
  EXPECT_EQ(maps[0].width, 0x100000u);
  EXPECT_EQ(*F().SmbusIoBase(), kBase);
  F().SmbusReadByte(0x20, 0x1D);
  EXPECT_EQ(Board().log.Count(sim::Op::Map), 1u);
}

TEST_F(Smbus, WriteByteSendsTheDataBeforeTheStart) {
  Load();
  EXPECT_EQ(F().SmbusWriteByte(0x10, 3, 0x84), 0u);
  auto ops = PortOps();
  std::vector<PortOp> middle(ops.begin() + 3, ops.begin() + 7);
  EXPECT_EQ(
      middle,
      (std::vector<PortOp>{
          {'W', kCommand, 3}, {'W', kAddress, 0x20}, {'W', kData, 0x84}, {'W', kControl, 0x08}}));
  EXPECT_EQ(sim::SecondRegulator(Board()).Register(3), 0x84);
  EXPECT_EQ(Count('R', kData), 0u);
  // The device address is seven bits: the eighth is dropped, not shifted into the address.
  EXPECT_EQ(F().SmbusWriteByte(0x90, 2, 0x11), 0u);
  EXPECT_EQ(Host().Transactions().back().addressByte, 0x20);
}

// Each ending that is not a clean completion: device error, the semaphore freed, no data read.
TEST_F(Smbus, EveryFailedEndingIsADeviceErrorAndStillReleases) {
  struct Case {
    const char *what;
    uint8_t statusBits;  // 0: never completes
  } cases[] = {
      {"device error with completion", 0x06},
      {"device error alone", 0x04},
      {"bus error", 0x08},
      {"failed", 0x10},
      {"completion with bus error", 0x0A},
      {"byte done without completion", 0x80},
      {"never completes", 0x00},
  };
  Load();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Board().log.Clear();
    Host().FailNextTransaction(c.statusBits);
    uint32_t answer = F().SmbusReadByte(0x20, 0x1D);
    EXPECT_EQ(answer, 0x80000000u) << "upper status bits and no byte";
    EXPECT_EQ(Count('R', kData), 0u);
    auto ops = PortOps();
    ASSERT_GE(ops.size(), 3u);
    // The closing steps all ran, the semaphore is free for the next transaction.
    std::vector<PortOp> ending = Ending(0);
    EXPECT_EQ(std::vector<PortOp>(ops.end() - 4, ops.end()),
              std::vector<PortOp>(ending.begin() + 1, ending.end()));
    EXPECT_FALSE(Host().SemaphoreTaken());
    if (c.statusBits == 0) {
      EXPECT_EQ(Count('R', kDelayPort), 0x6000u);
      EXPECT_EQ(Count('R', kStatus), 2u + 0x6000u + 16383u) << "claim, completion, closing";
    }
  }
  // A device that is not on the bus does not acknowledge.
  EXPECT_EQ(F().SmbusWriteByte(0x33, 1, 1), kDeviceError);
  // A device that never finishes.
  sim::CpuRegulator(Board()).neverCompletes = true;
  EXPECT_EQ(F().SmbusReadByte(0x20, 0x14), 0x80000000u);
  sim::CpuRegulator(Board()).neverCompletes = false;
  EXPECT_EQ(F().SmbusReadByte(0x20, 0x14), 0xBFu) << "the controller works again";
}

TEST_F(Smbus, CompletionWaitEndsAtTheFirstEndingStatus) {
  Host().SetBusyPolls(5);
  Load();
  EXPECT_EQ(F().SmbusReadByte(0x20, 0x14), 0xBFu);
  EXPECT_EQ(Count('R', kDelayPort), 6u);
}

TEST_F(Smbus, SemaphoreHeldElsewhere) {
  Load();
  // Forever: 1000 claims a millisecond apart, then the transaction goes on without it.
  Host().HoldSemaphoreElsewhere();
  uint64_t before = Board().clock.Elapsed();
  EXPECT_EQ(F().SmbusReadByte(0x20, 0x14), 0xBFu);
  EXPECT_EQ(Count('R', kStatus), 1000u + 1u + 1u + 1u)
      << "claims, the extra read, completion, closing";
  EXPECT_GE(Board().clock.Elapsed() - before, 1000u);
  EXPECT_FALSE(Host().Transactions().back().semaphoreHeld);
  EXPECT_FALSE(Host().SemaphoreHeldElsewhere()) << "the release write frees it";
  // For a few milliseconds: the claim stops at the first read that finds it free, and takes it.
  Board().log.Clear();
  Host().HoldSemaphoreElsewhere(5);
  EXPECT_EQ(F().SmbusReadByte(0x20, 0x14), 0xBFu);
  EXPECT_LT(Count('R', kStatus), 20u);
  EXPECT_TRUE(Host().Transactions().back().semaphoreHeld);
}

TEST_F(Smbus, NoControllerTouchesNoPortAndTheSearchIsRepeated) {
  struct Case {
    const char *what;
    void (*hide)(sim::Board &);
    void (*restore)(sim::Board &);
  } cases[] = {
      {"hidden function reads all ones",
       [](sim::Board &b) { b.Get<sim::PciConfigSpace>().RemoveFunction(0, 31, 4); },
       [](sim::Board &b) {
         b.Get<sim::PciConfigSpace>().AddFunction(0, 31, 4, 0x8086, 0x51A3);
         b.Get<sim::PciConfigSpace>().Write32(0, 31, 4, 0x20, kBase | 1);
       }},
      {"configuration window cannot be mapped",
       [](sim::Board &b) { b.memory.FailMappingAt(0xC0000000); },
       [](sim::Board &b) { b.memory.ClearFaults(); }},
      {"base register reads zero",
       [](sim::Board &b) { b.Get<sim::PciConfigSpace>().Write32(0, 31, 4, 0x20, 0); },
       [](sim::Board &b) { b.Get<sim::PciConfigSpace>().Write32(0, 31, 4, 0x20, kBase | 1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sim::InstallDefaultBoard(Board());
    c.hide(Board());
    Load();
    EXPECT_EQ(F().FindSmbusIoBase(), 0u);
    EXPECT_EQ(F().SmbusReadByte(0x20, 0x14), 0x80000000u);
    EXPECT_EQ(F().SmbusWriteByte(0x20, 0x14, 1), kDeviceError);
    EXPECT_TRUE(PortOps().empty()) << Board().log.Dump();
    EXPECT_EQ(*F().SmbusIoBase(), 0u);
    EXPECT_TRUE(Board().memory.LiveMappings().empty());
    c.restore(Board());
    EXPECT_EQ(F().SmbusReadByte(0x20, 0x14), 0xBFu);
    EXPECT_EQ(*F().SmbusIoBase(), kBase);
  }
}

TEST_F(Smbus, ExecuteRefusesUnknownKindsAndShortBuffersWithoutTouchingTheController) {
  Load();
  uint8_t byte = 0x55;
  EXPECT_EQ(F().SmbusExecute(kBase, 0x20, 0x14, 3, 1, &byte), 1u);
  EXPECT_EQ(F().SmbusExecute(kBase, 0x20, 0x14, 6, 1, &byte), 1u);
  EXPECT_EQ(F().SmbusExecute(kBase, 0x20, 0x14, 4, 0, &byte), 0x80000002u);
  EXPECT_EQ(F().SmbusExecute(kBase, 0x20, 0x14, 5, 1, nullptr), 0x80000002u);
  EXPECT_TRUE(PortOps().empty());
  EXPECT_EQ(byte, 0x55);
  EXPECT_EQ(F().SmbusExecute(kBase, 0x20, 0x14, 4, 1, &byte), 0u);
  EXPECT_EQ(byte, 0xBF);
}

// Host threads on the one controller: without one transaction at a time their register
// writes interleave and reads come back from the wrong device or register.
TEST_F(Smbus, TransactionsFromSeveralThreadsDoNotInterleave) {
  sim::CpuRegulator(Board()).SetRegister(0x40, 0xA1);
  sim::SecondRegulator(Board()).SetRegister(0x41, 0xB2);
  Load();
  std::vector<int> wrong(2, 0);
  auto worker = [&](int index, uint8_t device, uint8_t reg, uint8_t expected) {
    for (int i = 0; i < 2000; ++i)
      if (F().SmbusReadByte(device, reg) != expected) ++wrong[index];
  };
  std::thread a(worker, 0, 0x20, 0x40, 0xA1);
  std::thread b(worker, 1, 0x10, 0x41, 0xB2);
  a.join();
  b.join();
  EXPECT_EQ(wrong[0] + wrong[1], 0);
  EXPECT_FALSE(Host().SemaphoreTaken());
}

class RegulatorVariant : public BusProbeTest {
 protected:
  sim::ChipsetGpio &Pads() { return Board().Get<sim::ChipsetGpio>(); }
};

TEST_F(RegulatorVariant, BoardIdPadsChooseTheRowAndTheAddress) {
  struct Case {
    uint8_t boardId;  // pads first << 2 | second << 1 | third
    uint8_t variant;
    uint8_t address;
  } cases[] = {{4, 1, 0x21}, {0, 0, 0x20}, {3, 0xFF, 0x21}, {7, 0xFF, 0x21}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "board id " << int(c.boardId));
    Pads().SetBoardIdPads(c.boardId);
    Load();
    EXPECT_EQ(F().GetRegulatorVariant(), c.variant);
    EXPECT_EQ(*F().RegulatorVariant(), 0xFF) << "a lookup alone keeps nothing";
    EXPECT_EQ(F().ResolveRegulatorVariant(), c.variant);
    EXPECT_EQ(F().RegulatorAddress(), c.address);
    // The three pads were read, each through a mapping of its own.
    auto maps = Board().log.Filter(sim::Op::Map);
    ASSERT_EQ(maps.size(), 6u) << "two lookups";
    EXPECT_EQ(maps[0].address, 0xE06D0000u);
  }
}

TEST_F(RegulatorVariant, TheRegulatorIsReachedAtTheAddressOfTheVariant) {
  sim::SetRegulatorVariant(Board(), 1);
  sim::CpuRegulator(Board()).SetRegister(0x22, 0xAD);
  Load();
  EXPECT_EQ(F().ResolveRegulatorVariant(), 1);
  EXPECT_EQ(F().SmbusReadByte(F().RegulatorAddress(), 0x22), 0xADu);
  EXPECT_EQ(F().SmbusReadByte(0x20, 0x22), 0x80000000u) << "nothing answers at 0x20";
}

TEST_F(RegulatorVariant, AnUnreadablePadGivesUnknownAndNeverReplacesAKnownVariant) {
  Pads().SetBoardIdPads(4);
  Board().memory.FailMappingAt(0xE06D0000);
  Load();
  EXPECT_EQ(F().GetRegulatorVariant(), 0xFF);
  EXPECT_EQ(F().ResolveRegulatorVariant(), 0xFF);
  EXPECT_EQ(F().RegulatorAddress(), 0x21);
  Board().memory.ClearFaults();
  EXPECT_EQ(F().ResolveRegulatorVariant(), 1) << "still unknown, so looked up again";
  Board().memory.FailMappingAt(0xE06D0000);
  EXPECT_EQ(F().RefreshRegulatorVariant(), 1);
  // The unconditional lookup of a board whose id has no row leaves a known variant too.
  Board().memory.ClearFaults();
  Pads().SetBoardIdPads(3);
  EXPECT_EQ(F().RefreshRegulatorVariant(), 1);
}

}  // namespace
