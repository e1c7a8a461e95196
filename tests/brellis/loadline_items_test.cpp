// Group 0x0E, load-line calibration, through the loaded plug-in: levels on both regulator
// variants, the Global Lock around the regulator transactions, and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sim/buses/bus_models.h"
#include "sim/buses/smbus_host.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/global_lock.h"
#include "sim/firmware/pci_space.h"
#include "sim/firmware/variable_store.h"
#include "tests/support/brellis_host.h"

namespace {

using support::BrellisTest;
using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

constexpr uint32_t kLoadLineHeader = 0x0E0600A0;
constexpr uint32_t kCoreLoadLine = 0x0E080020;
constexpr uint32_t kGraphicsLoadLine = 0x0E08002A;

class LoadLineItems : public BrellisTest {
 protected:
  sim::SmbusRegisterFile &Cpu() { return sim::CpuRegulator(Board()); }
  sim::SmbusHostController &Host() { return Board().Get<sim::SmbusHostController>(); }
  sim::FirmwareLockAgent &FirmwareLock() { return Board().Get<sim::FirmwareLockAgent>(); }
  void SetStored(uint32_t offset, uint8_t v) {
    Board().Get<sim::VariableStore>().SetByte(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME",
                                              offset, v);
  }
  Writes CpuWrites() {
    Writes out;
    for (const auto &w : Cpu().writes) out.emplace_back(w.reg, w.value);
    return out;
  }
  void LoadAndClear() {
    Load();
    Cpu().writes.clear();
    transactionsAtLoad_ = Host().Transactions().size();
  }
  size_t NewTransactions() { return Host().Transactions().size() - transactionsAtLoad_; }
  // Port accesses that reached the SMBus controller since the log was cleared.
  size_t SmbusPortAccesses() {
    size_t n = 0;
    const uint16_t base = Host().IoBase();
    for (const auto &a : Board().log.Entries())
      if ((a.op == sim::Op::PortRead || a.op == sim::Op::PortWrite) && a.address >= base &&
          a.address < base + 0x20u)
        ++n;
    return n;
  }
  size_t Count(const std::string &line) {
    return static_cast<size_t>(std::count(Traces().begin(), Traces().end(), line));
  }

  size_t transactionsAtLoad_ = 0;
};

TEST_F(LoadLineItems, GroupRegistersBothRailsWithTheLevelNames) {
  Load();
  std::vector<uint32_t> ids;
  for (uint32_t id : RegisteredIds())
    if (id >> 24 == 0x0E) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{kLoadLineHeader, kCoreLoadLine, kGraphicsLoadLine}));
  EXPECT_EQ(Item(kLoadLineHeader).Info().defaultValue, 3u);
  EXPECT_EQ(Item(kLoadLineHeader).Info().flags, 0x40000000u);
  for (uint32_t id : {kCoreLoadLine, kGraphicsLoadLine}) {
    ItemDescriptor d = Item(id).Info();
    EXPECT_STREQ(d.name, id == kCoreLoadLine ? "CPU Load-line Calibration"
                                             : "CPU Graphics Load-line Calibration");
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.count, 7u);
    ASSERT_NE(d.options, nullptr);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(d.options[i], "Level " + std::to_string(i + 1));
  }
}

TEST_F(LoadLineItems, GraphicsRailIsWithdrawnWithoutTheIntegratedGraphics) {
  // The graphics device disabled in the host bridge: bit 4 of word 0x54 clear.
  auto &pci = Board().Get<sim::PciConfigSpace>();
  pci.Write32(0, 0, 0, 0x54, sim::PciConfigSpace::kDefaultDeven & ~0x10u);
  Load();
  EXPECT_TRUE(Find(kCoreLoadLine).has_value());
  EXPECT_FALSE(Find(kGraphicsLoadLine).has_value());
  EXPECT_EQ(Count("register internal item 0E08002A\r\n"), 1u);
  EXPECT_EQ(Count("IGD_OR_OGD = 0 \r\n"), 2u);  // once for each item
}

TEST_F(LoadLineItems, StoredLevelSeedsTheAnswerWhenTheRegulatorMatchesNoLevel) {
  struct Case {
    uint8_t stored;
    uint32_t level;
  };
  for (const Case &c : {Case{4, 3}, Case{0, 0}, Case{1, 0}, Case{7, 6}}) {
    SCOPED_TRACE(int(c.stored));
    sim::InstallDefaultBoard(Board());
    SetStored(1182, c.stored);
    SetStored(1195, c.stored);
    Cpu().SetRegister(0x0D, 0x99);
    Cpu().SetRegister(0x0E, 0x88);  // the two core bytes disagree
    Cpu().SetRegister(0x2E, 0x12);  // no level's byte
    Load();
    EXPECT_EQ(Item(kCoreLoadLine).Get().value, c.level);
    EXPECT_EQ(Item(kGraphicsLoadLine).Get().value, c.level);
    Unload();
  }
}

TEST_F(LoadLineItems, FirstVariantReadsAndWritesLevelBytes) {
  Cpu().SetRegister(0x0D, 0x99);
  Cpu().SetRegister(0x0E, 0x99);
  Cpu().SetRegister(0x2E, 0x44);
  LoadAndClear();
  auto s = Item(kCoreLoadLine).Get();
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(s.value, 2u);  // "Level 3"
  EXPECT_EQ(Item(kGraphicsLoadLine).Get().value, 5u);

  // The operation bits are not looked at; the eighth byte level is accepted.
  EXPECT_EQ(Item(kCoreLoadLine).Set(7, 0).result, RESULT_DONE);
  EXPECT_EQ(CpuWrites(), (Writes{{0x0D, 0x00}, {0x0E, 0x00}}));
  EXPECT_EQ(Item(kCoreLoadLine).Get().value, 7u);
  Cpu().writes.clear();
  EXPECT_EQ(Item(kGraphicsLoadLine).Set(1, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_EQ(CpuWrites(), (Writes{{0x2E, 0xCC}}));
  // The variable is never written.
  EXPECT_EQ(*Board().Get<sim::VariableStore>().Byte(sim::guids::kOcmr,
                                                    u"VARSTORE_OCMR_SETTINGS_NAME", 1195),
            0);

  // Beyond the byte table: refused before the lock, nothing on the bus.
  Cpu().writes.clear();
  Board().log.Clear();
  EXPECT_EQ(Item(kCoreLoadLine).Set(8, OPERATION_APPLY).result, RESULT_FAILED);
  EXPECT_TRUE(Cpu().writes.empty());
  EXPECT_EQ(Board().log.Count(sim::Op::Map), 0u);  // no FACS mapping: the lock was not taken
  EXPECT_EQ(SmbusPortAccesses(), 0u);
}

TEST_F(LoadLineItems, SecondVariantKeepsACodeInTheLowBits) {
  sim::SetRegulatorVariant(Board(), 1);
  Cpu().SetRegister(0x22, 0xA8);  // code 0: no level
  LoadAndClear();
  EXPECT_EQ(Item(kCoreLoadLine).Get().value, 0u);  // currentLevel, from the stored 0

  EXPECT_EQ(Item(kCoreLoadLine).Set(2, OPERATION_APPLY).result, RESULT_DONE);
  EXPECT_EQ(CpuWrites(), (Writes{{0x22, 0xAD}}));
  // Read back from the regulator, although currentLevel did not change.
  EXPECT_EQ(Item(kCoreLoadLine).Get().value, 2u);
  Cpu().SetRegister(0x22, 0xF8);
  EXPECT_EQ(Item(kCoreLoadLine).Get().value, 0u);

  Cpu().writes.clear();
  EXPECT_EQ(Item(kCoreLoadLine).Set(7, OPERATION_APPLY).result, RESULT_FAILED);
  EXPECT_TRUE(Cpu().writes.empty());

  Cpu().SetRegister(0x42, 0x17);
  EXPECT_EQ(Item(kGraphicsLoadLine).Get().value, 0u);  // code 7: "Level 1"
  EXPECT_EQ(Item(kGraphicsLoadLine).Set(6, 0).result, RESULT_DONE);
  EXPECT_EQ(Cpu().Register(0x42), 0x11);
  for (size_t i = transactionsAtLoad_; i < Host().Transactions().size(); ++i)
    EXPECT_EQ(Host().Transactions()[i].addressByte >> 1, 0x21);
}

TEST_F(LoadLineItems, UnknownVariantUsesTheByteRegistersAtTheSecondAddress) {
  sim::SetBoardId(Board(), 3);  // no board row: variant 0xFF, address 0x21
  Cpu().SetRegister(0x0D, 0x66);
  Cpu().SetRegister(0x0E, 0x66);
  LoadAndClear();
  EXPECT_EQ(Item(kCoreLoadLine).Get().value, 4u);
  EXPECT_EQ(Item(kCoreLoadLine).Set(6, 0).result, RESULT_DONE);
  EXPECT_EQ(CpuWrites(), (Writes{{0x0D, 0x22}, {0x0E, 0x22}}));
  EXPECT_EQ(Host().Transactions().back().addressByte, 0x42);
}

TEST_F(LoadLineItems, RegulatorTransactionsRunInsideTheGlobalLock) {
  LoadAndClear();
  Board().log.Clear();
  Item(kCoreLoadLine).Set(3, OPERATION_APPLY);
  // The FACS lock word is taken (owned) before the first controller access and released
  // after the last.
  const auto &entries = Board().log.Entries();
  const uint16_t base = Host().IoBase();
  auto isSmbus = [base](const sim::Access &a) {
    return (a.op == sim::Op::PortRead || a.op == sim::Op::PortWrite) && a.address >= base &&
           a.address < base + 0x20u;
  };
  auto isFacsMap = [](const sim::Access &a) {
    return a.op == sim::Op::Map && a.address == sim::AcpiTables::kFacs;
  };
  auto firstSmbus = std::find_if(entries.begin(), entries.end(), isSmbus);
  auto lastSmbus = std::find_if(entries.rbegin(), entries.rend(), isSmbus);
  ASSERT_NE(firstSmbus, entries.end());
  EXPECT_EQ(std::count_if(entries.begin(), firstSmbus, isFacsMap), 1);  // acquire
  EXPECT_EQ(std::count_if(entries.rbegin(), lastSmbus, isFacsMap), 1);  // release
  EXPECT_EQ(FirmwareLock().Word(), 0u);
  EXPECT_FALSE(Host().SemaphoreTaken());
}

TEST_F(LoadLineItems, WithoutTheGlobalLockNothingIsAnsweredOrTouched) {
  struct Case {
    uint32_t id;
    bool set;
  };
  for (const Case &c : {Case{kCoreLoadLine, false}, Case{kCoreLoadLine, true},
                        Case{kGraphicsLoadLine, false}, Case{kGraphicsLoadLine, true}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << (c.set ? " set" : " get"));
    sim::InstallDefaultBoard(Board());
    LoadAndClear();
    FirmwareLock().HoldForever();
    Board().log.Clear();
    ItemStatus s = c.set ? Item(c.id).Set(1, OPERATION_APPLY) : Item(c.id).Get(1234);
    EXPECT_EQ(s.result, RESULT_NO_ANSWER);
    if (!c.set) {
      EXPECT_EQ(s.value, 1234u);  // the record is left as the host passed it
    }
    EXPECT_EQ(NewTransactions(), 0u);
    EXPECT_EQ(SmbusPortAccesses(), 0u);
    EXPECT_TRUE(Cpu().writes.empty());
    EXPECT_EQ(Board().log.Count(sim::Op::Sleep), 3000u);  // the attempts ran out
    Unload();
  }
}

TEST_F(LoadLineItems, FailedReadsFailKeepTheLevelAndReleaseEverything) {
  SetStored(1182, 5);  // currentLevel 4
  Cpu().SetRegister(0x0D, 0x99);
  Cpu().SetRegister(0x0E, 0x99);
  LoadAndClear();
  // Core rail: its first read fails.
  Host().FailNextTransaction(sim::SmbusHostController::kDeviceError);
  auto s = Item(kCoreLoadLine).Get();
  EXPECT_EQ(s.result, RESULT_FAILED);
  EXPECT_EQ(s.value, 4u);  // currentLevel, not a table row
  EXPECT_EQ(FirmwareLock().Word(), 0u);
  EXPECT_FALSE(Host().SemaphoreTaken());
  // A failed read is not a match: the next good read still finds the registers' level.
  EXPECT_EQ(Item(kCoreLoadLine).Get().value, 2u);
  // A regulator that stopped answering.
  Cpu().neverCompletes = true;
  s = Item(kGraphicsLoadLine).Get();
  EXPECT_EQ(s.result, RESULT_FAILED);
  EXPECT_EQ(FirmwareLock().Word(), 0u);
}

// A refused register write fails the call; the other writes are still sent, and a level the
// regulator did not take whole is not answered afterwards.
TEST_F(LoadLineItems, ARefusedWriteOrReadFailsTheCall) {
  struct Case {
    const char *what;
    uint8_t variant;
    uint32_t id;
    bool set;  // SetItem of level 4, else GetItem
    uint8_t reg;
    bool read;  // its reads fail, else its writes
    Writes writes;  // what reached the regulator
  };
  const Case cases[] = {
      {"core, first byte", 0, kCoreLoadLine, true, 0x0D, false, {{0x0E, 0x66}}},
      {"core, second byte", 0, kCoreLoadLine, true, 0x0E, false, {{0x0D, 0x66}}},
      {"graphics byte", 0, kGraphicsLoadLine, true, 0x2E, false, {}},
      {"variant 1 core code", 1, kCoreLoadLine, true, 0x22, false, {}},
      {"core, second read", 0, kCoreLoadLine, false, 0x0E, true, {}},
      {"variant 1 graphics read", 1, kGraphicsLoadLine, false, 0x42, true, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sim::InstallDefaultBoard(Board());
    sim::SetRegulatorVariant(Board(), c.variant);
    SetStored(1182, 2);  // currentLevel 1
    SetStored(1195, 2);
    for (uint8_t reg : {0x0D, 0x0E, 0x2E}) Cpu().SetRegister(reg, 0x99);  // level 2
    LoadAndClear();
    (c.read ? Cpu().refusedReads : Cpu().refusedWrites).insert(c.reg);
    const size_t healthyTransactions = c.set ? (c.variant == 1 ? 2 : c.id == kCoreLoadLine ? 2 : 1)
                                             : (c.variant == 0 && c.id == kCoreLoadLine ? 2 : 1);
    EXPECT_EQ(c.set ? Item(c.id).Set(4, 0).result : Item(c.id).Get().result, RESULT_FAILED);
    EXPECT_EQ(CpuWrites(), c.writes);
    EXPECT_EQ(NewTransactions(), healthyTransactions);
    EXPECT_EQ(FirmwareLock().Word(), 0u);
    Cpu().refusedReads.clear();
    Cpu().refusedWrites.clear();
    // Nothing says level 4 now: the registers' own level, or the seeded one where they disagree.
    if (c.set) {
      EXPECT_NE(Item(c.id).Get().value, 4u);
    }
    Unload();
  }
}

TEST_F(LoadLineItems, SecondVariantSetWithAFailedReadWritesNothing) {
  sim::SetRegulatorVariant(Board(), 1);
  LoadAndClear();
  Host().FailNextTransaction(sim::SmbusHostController::kBusError);
  EXPECT_EQ(Item(kCoreLoadLine).Set(2, OPERATION_APPLY).result, RESULT_FAILED);
  EXPECT_TRUE(Cpu().writes.empty());
  EXPECT_EQ(FirmwareLock().Word(), 0u);
  EXPECT_FALSE(Host().SemaphoreTaken());
}

}  // namespace
