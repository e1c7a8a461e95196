// The regulator voltage items of group 0x03 through the loaded plug-in, against the simulated
// SMBus controller, the CPU voltage regulator (both variants), the second regulator device
// and the chipset pads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/buses/bus_models.h"
#include "sim/buses/chipset_gpio.h"
#include "sim/buses/smbus_host.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/pci_space.h"
#include "sim/firmware/variable_store.h"
#include "tests/support/brellis_host.h"

namespace {

using support::BrellisTest;
using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

constexpr uint32_t kCore = 0x03020027;
constexpr uint32_t kGraphics = 0x03020061;
constexpr uint32_t kDram = 0x03020019;
constexpr uint32_t kCpuInput = 0x03020034;
constexpr uint32_t kPll = 0x03020036;

constexpr uint8_t kFixedModeBit = 0x40;  // first variant, ModeValue1 bit 6
constexpr uint8_t kExtendBit = 0x20;     // first variant, ModeValue2 bit 5

class RegulatorItems : public BrellisTest {
 protected:
  sim::SmbusRegisterFile &Cpu() { return sim::CpuRegulator(Board()); }
  sim::SmbusRegisterFile &Second() { return sim::SecondRegulator(Board()); }
  sim::SmbusHostController &Host() { return Board().Get<sim::SmbusHostController>(); }
  sim::BiosMailboxModel &Mailbox() { return Board().Get<sim::BiosMailboxModel>(); }
  sim::VariableStore &Store() { return Board().Get<sim::VariableStore>(); }
  uint32_t OcmrWord(uint32_t offset) {
    return *Store().ReadField(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME", offset, 2);
  }
  static Writes WritesOf(const sim::SmbusRegisterFile &device) {
    Writes out;
    for (const auto &w : device.writes) out.emplace_back(w.reg, w.value);
    return out;
  }
  // Transactions since the last LoadAndClear.
  std::vector<sim::SmbusHostController::Transaction> NewTransactions() {
    const auto &all = Host().Transactions();
    return {all.begin() + static_cast<long>(std::min(transactionsAtLoad_, all.size())), all.end()};
  }
  // Loads, then forgets what the load did on the bus.
  void LoadAndClear() {
    Load();
    transactionsAtLoad_ = Host().Transactions().size();
    Cpu().writes.clear();
    Second().writes.clear();
    Board().log.Clear();
    Mailbox().ClearRequests();
  }
  // Fixed or offset mode on the variant's own terms, for the rail whose first mode
  // register is given.
  void SetMode(uint8_t variant, uint8_t modeRegister, bool fixed) {
    if (variant == 0)
      Cpu().SetRegister(modeRegister, fixed ? kFixedModeBit : 0);
    else
      Cpu().SetRegister(modeRegister, fixed ? 1 : 0);
  }
  bool Traced(const std::string &line) {
    return std::find(Traces().begin(), Traces().end(), line) != Traces().end();
  }

  size_t transactionsAtLoad_ = 0;
};

TEST_F(RegulatorItems, VoltageRangeFollowsTheVariantAndTheModeReadAtLoad) {
  struct Case {
    uint8_t variant;
    uint32_t id;
    uint8_t modeRegister;
    bool fixed;
    uint8_t voltageRegister;  // the register GetItem reads
  };
  const Case cases[] = {
      {0, kCore, 0x1D, true, 0x14},     {0, kCore, 0x1D, false, 0x07},
      {0, kGraphics, 0x39, true, 0x32}, {0, kGraphics, 0x39, false, 0x2B},
      {1, kCore, 0x1D, true, 0x25},     {1, kCore, 0x1D, false, 0x23},
      {1, kGraphics, 0x39, true, 0x45}, {1, kGraphics, 0x39, false, 0x43},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << int(c.variant) << " id " << std::hex << c.id
                                    << (c.fixed ? " fixed" : " offset"));
    sim::InstallDefaultBoard(Board());
    sim::SetRegulatorVariant(Board(), c.variant);
    SetMode(c.variant, c.modeRegister, c.fixed);
    // A code that reads as value 20 in either mode.
    Cpu().SetRegister(c.voltageRegister, c.fixed ? 91 : 0x81 + 20);
    Load();
    ItemDescriptor d = Item(c.id).Info();
    EXPECT_EQ(d.flags, 0x08000000u);
    EXPECT_EQ(d.minimum, c.fixed ? 600u : 0x00FFFD85u);
    EXPECT_EQ(d.step, 5u);
    EXPECT_EQ(d.count, c.fixed ? 221u : 255u);
    EXPECT_EQ(d.defaultValue, c.fixed ? 0u : 127u);
    auto s = Item(c.id).Get();
    EXPECT_EQ(s.result, RESULT_DONE);
    EXPECT_EQ(s.value, 20u);
    // The mode registers were read once each, at load, on the variant's address.
    const uint8_t read = (c.variant == 0 ? 0x20 : 0x21) << 1 | 1;
    size_t modeReads = 0;
    for (const auto &t : Host().Transactions())
      if (t.addressByte == read && (t.command == c.modeRegister || t.command == c.modeRegister + 1))
        ++modeReads;
    EXPECT_EQ(modeReads, 2u);
    Unload();
  }
}

TEST_F(RegulatorItems, FirstVariantFixedCoreWritesCodeAndExtension) {
  struct Case {
    uint32_t value;
    uint8_t modeValue2;  // at load: whether the extension was in use then
    Writes writes;
  };
  const Case cases[] = {
      // 1000 mV: code 151; mode bit 4 of 0x1D set, bit 5 of 0x1E cleared, then the code.
      {80, 0x21, {{0x1D, 0x50}, {0x1E, 0x01}, {0x14, 151}}},
      // 1600 mV: code 271, 16 above the 8-bit code, in the four extension registers.
      {200,
       0x01,
       {{0x1D, 0x50},
        {0x1E, 0x01},
        {0x07, 16},
        {0x08, 16},
        {0x09, 16},
        {0x0A, 16},
        {0x1E, 0x21},
        {0x14, 0xFF}}},
      // 1700 mV, the top of the range: code 291.
      {220,
       0x01,
       {{0x1D, 0x50},
        {0x1E, 0x01},
        {0x07, 36},
        {0x08, 36},
        {0x09, 36},
        {0x0A, 36},
        {0x1E, 0x21},
        {0x14, 0xFF}}},
      {0, 0x21, {{0x1D, 0x50}, {0x1E, 0x01}, {0x14, 71}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    sim::InstallDefaultBoard(Board());
    Cpu().SetRegister(0x1D, kFixedModeBit);
    Cpu().SetRegister(0x1E, c.modeValue2);
    Cpu().SetRegister(0x07, 9);  // a stale extension
    LoadAndClear();
    EXPECT_EQ(Item(kCore).Set(c.value, OPERATION_APPLY).result, RESULT_DONE);
    EXPECT_EQ(WritesOf(Cpu()), c.writes);
    // What was written reads back as the same value.
    auto s = Item(kCore).Get();
    EXPECT_EQ(s.result, RESULT_DONE);
    EXPECT_EQ(s.value, c.value);
    EXPECT_TRUE(Mailbox().Requests().empty());  // the variable is never written
    Unload();
  }
}

TEST_F(RegulatorItems, FirstVariantFixedGraphicsUsesItsOwnRegisters) {
  Cpu().SetRegister(0x39, kFixedModeBit);
  LoadAndClear();
  EXPECT_EQ(Item(kGraphics).Set(200, OPERATION_APPLY).result, RESULT_DONE);
  EXPECT_EQ(
      WritesOf(Cpu()),
      (Writes{{0x39, 0x50}, {0x3A, 0x00}, {0x2B, 16}, {0x2C, 16}, {0x3A, 0x20}, {0x32, 0xFF}}));
  EXPECT_EQ(Item(kGraphics).Get().value, 200u);
}

TEST_F(RegulatorItems, FixedCodesBelow600mVReadAs600mV) {
  Cpu().SetRegister(0x1D, kFixedModeBit);
  for (uint8_t code : {0x00, 0x10, 70}) {
    SCOPED_TRACE(int(code));
    Cpu().SetRegister(0x14, code);
    if (!library_) Load();
    auto s = Item(kCore).Get();
    EXPECT_EQ(s.result, RESULT_DONE);
    EXPECT_EQ(s.value, 0u);
  }
}

TEST_F(RegulatorItems, OffsetModeCodesBothWays) {
  struct Case {
    uint32_t value;
    uint8_t code;
  };
  // -635 mV, -5 mV, no offset, +5 mV, +635 mV.
  const Case cases[] = {{0, 0x81}, {126, 0xFF}, {127, 0x00}, {128, 0x01}, {254, 0x7F}};
  LoadAndClear();  // default board: offset mode, variant 0
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    Cpu().writes.clear();
    EXPECT_EQ(Item(kCore).Set(c.value, OPERATION_APPLY).result, RESULT_DONE);
    EXPECT_EQ(WritesOf(Cpu()), (Writes{{0x1D, 0x00},
                                       {0x1E, 0x20},
                                       {0x07, c.code},
                                       {0x08, c.code},
                                       {0x09, c.code},
                                       {0x0A, c.code}}));
    EXPECT_EQ(Item(kCore).Get().value, c.value);
  }
  // 0x80 has no value of its own: it reads as no offset.
  Cpu().SetRegister(0x07, 0x80);
  EXPECT_EQ(Item(kCore).Get().value, 127u);
}

TEST_F(RegulatorItems, OtherVariantWritesItsOwnRegistersAndTraces) {
  struct Case {
    uint32_t id;
    bool fixed;
    uint32_t value;
    Writes writes;
    std::vector<std::string> traces;
    bool readsBack = true;  // a code limited to 0xFF does not
  };
  const Case cases[] = {
      // Fixed: the code limited to 0xFF, then bit 0 of the next register cleared and bit 0 of
      // the mode register set.
      {kCore,
       true,
       80,
       {{0x25, 151}, {0x26, 0xFE}, {0x24, 0x01}},
       {"VOLTAGE::SetItem nVolIndex\r\n"}},
      {kCore, true, 220, {{0x25, 0xFF}, {0x26, 0xFE}, {0x24, 0x01}}, {}, false},
      {kCore,
       false,
       126,
       {{0x24, 0x00}, {0x23, 0xFF}},
       {"VOLTAGE::SetItem Offset nVolIndex  : 0xFF VCORE_MODE_CMD1  : 0x24 VCORE_CMD1  : 0x7\r\n",
        "VOLTAGE::SetItem Offset nVolIndex  : 0xFF\r\n"}},
      {kGraphics, true, 80, {{0x45, 151}, {0x46, 0xFE}, {0x44, 0x01}}, {}},
      {kGraphics, false, 254, {{0x44, 0x00}, {0x43, 0x7F}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.id << (c.fixed ? " fixed " : " offset ") << std::dec << c.value);
    sim::InstallDefaultBoard(Board());
    sim::SetRegulatorVariant(Board(), 1);
    SetMode(1, c.id == kCore ? 0x1D : 0x39, c.fixed);
    Cpu().SetRegister(c.id == kCore ? 0x26 : 0x46, 0xFF);
    LoadAndClear();
    EXPECT_EQ(Item(c.id).Set(c.value, OPERATION_APPLY).result, RESULT_DONE);
    EXPECT_EQ(WritesOf(Cpu()), c.writes);
    for (const auto &line : c.traces) EXPECT_TRUE(Traced(line)) << line;
    // Every transaction went to the second variant's address.
    for (const auto &t : Host().Transactions()) EXPECT_EQ(t.addressByte >> 1, 0x21);
    EXPECT_FALSE(NewTransactions().empty());
    if (c.readsBack) {
      auto s = Item(c.id).Get();
      EXPECT_EQ(s.value, c.value);
      char line[64];
      std::snprintf(line, sizeof line,
                    c.id == kCore ? "VOLTAGE::GetItem dOutValue VCORE : 0x%X\r\n"
                                  : "VOLTAGE::GetItem VGT  : 0x%X\r\n",
                    c.value);
      EXPECT_TRUE(Traced(line)) << line;
    }
    Unload();
  }
}

TEST_F(RegulatorItems, VoltageRefusesValuesBeyondItsRangeAndIgnoresSave) {
  struct Case {
    bool fixed;
    uint32_t value;
    uint32_t operation;
    int32_t result;
  };
  const Case cases[] = {
      {true, 221, OPERATION_APPLY, RESULT_FAILED},
      {true, 0xFFFFFFFF, OPERATION_APPLY, RESULT_FAILED},
      {false, 255, OPERATION_APPLY, RESULT_FAILED},
      {false, 0x1FF, OPERATION_APPLY, RESULT_FAILED},
      {true, 80, OPERATION_SAVE, RESULT_DONE},
      {false, 127, 0, RESULT_DONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.fixed ? "fixed " : "offset ") << c.value);
    sim::InstallDefaultBoard(Board());
    Cpu().SetRegister(0x1D, c.fixed ? kFixedModeBit : 0);
    LoadAndClear();
    EXPECT_EQ(Item(kCore).Set(c.value, c.operation).result, c.result);
    EXPECT_TRUE(NewTransactions().empty());
    EXPECT_TRUE(Cpu().writes.empty());
    EXPECT_TRUE(Mailbox().Requests().empty());
    Unload();
  }
}

TEST_F(RegulatorItems, FailedRegulatorReadsFailAndWriteNothingBack) {
  // The voltage register itself.
  LoadAndClear();
  Host().FailNextTransaction(sim::SmbusHostController::kDeviceError);
  auto s = Item(kCore).Get(1234);
  EXPECT_EQ(s.result, RESULT_FAILED);
  EXPECT_EQ(s.value, 1234u);
  EXPECT_FALSE(Host().SemaphoreTaken());  // released after the error
  // The mode register read of a read-change-write: nothing at all is written.
  Host().FailNextTransaction(sim::SmbusHostController::kBusError);
  EXPECT_EQ(Item(kCore).Set(127, OPERATION_APPLY).result, RESULT_FAILED);
  EXPECT_TRUE(Cpu().writes.empty());
  EXPECT_FALSE(Host().SemaphoreTaken());
  // A fixed rail whose regulator stopped answering.
  Unload();
  sim::InstallDefaultBoard(Board());
  Cpu().SetRegister(0x1D, kFixedModeBit);
  Cpu().SetRegister(0x1E, kExtendBit);
  LoadAndClear();
  Cpu().neverCompletes = true;
  EXPECT_EQ(Item(kCore).Get().result, RESULT_FAILED);
  EXPECT_EQ(Item(kCore).Set(80, OPERATION_APPLY).result, RESULT_FAILED);
  EXPECT_TRUE(Cpu().writes.empty());
}

// A transaction the regulator refuses fails the whole call; a SetItem still sends every write a
// healthy board would get, in the same order, and a GetItem leaves the host's value alone.
TEST_F(RegulatorItems, AnyRefusedTransactionFailsTheCallWithTheSameWrites) {
  struct Case {
    const char *what;
    uint8_t variant;
    bool fixed;
    uint32_t id;
    bool set;        // SetItem with OPERATION_APPLY, else GetItem
    uint32_t value;  // set
    bool second;     // the fault is on the second device, not the CPU regulator
    uint8_t reg;
    bool read;  // the register's reads fail, else its writes
  };
  const Case cases[] = {
      {"offset core, mode register", 0, false, kCore, true, 127, false, 0x1D, false},
      {"offset core, extend register", 0, false, kCore, true, 127, false, 0x1E, false},
      {"offset core, first count", 0, false, kCore, true, 100, false, 0x07, false},
      {"offset core, last count", 0, false, kCore, true, 100, false, 0x0A, false},
      {"fixed core, extension", 0, true, kCore, true, 200, false, 0x08, false},
      {"fixed core, second mode register", 0, true, kCore, true, 200, false, 0x1E, false},
      {"fixed core, code", 0, true, kCore, true, 80, false, 0x14, false},
      {"offset graphics, second count", 0, false, kGraphics, true, 100, false, 0x2C, false},
      {"fixed graphics, code", 0, true, kGraphics, true, 80, false, 0x32, false},
      {"variant 1 fixed core, code", 1, true, kCore, true, 80, false, 0x25, false},
      {"variant 1 fixed core, mode", 1, true, kCore, true, 80, false, 0x24, false},
      {"variant 1 offset core, count", 1, false, kCore, true, 100, false, 0x23, false},
      {"variant 1 offset graphics, mode", 1, false, kGraphics, true, 100, false, 0x44, false},
      {"DRAM", 0, false, kDram, true, 36, true, 3, false},
      {"CPU input", 0, false, kCpuInput, true, 20, true, 1, false},
      {"PLL termination", 0, false, kPll, true, 30, true, 2, false},
      {"offset core read", 0, false, kCore, false, 0, false, 0x07, true},
      {"fixed core extension read", 0, true, kCore, false, 0, false, 0x07, true},
      {"variant 1 fixed graphics read", 1, true, kGraphics, false, 0, false, 0x45, true},
      {"DRAM read", 0, false, kDram, false, 0, true, 3, true},
      {"fixed core mode read of a set", 0, true, kCore, true, 80, false, 0x1E, true},
  };
  struct Outcome {
    ItemStatus status;
    std::vector<std::tuple<uint8_t, uint8_t, uint8_t>> transactions;  // writes with their data
  };
  auto run = [&](const Case &c, bool fault) {
    sim::InstallDefaultBoard(Board());
    sim::SetRegulatorVariant(Board(), c.variant);
    SetMode(c.variant, c.id == kGraphics ? 0x39 : 0x1D, c.fixed);
    if (c.variant == 0 && c.fixed) Cpu().SetRegister(c.id == kGraphics ? 0x3A : 0x1E, kExtendBit);
    LoadAndClear();
    if (fault) {
      sim::SmbusRegisterFile &device = c.second ? Second() : Cpu();
      (c.read ? device.refusedReads : device.refusedWrites).insert(c.reg);
    }
    Outcome out;
    out.status = c.set ? Item(c.id).Set(c.value, OPERATION_APPLY) : Item(c.id).Get(1234);
    for (const auto &t : NewTransactions())
      out.transactions.emplace_back(t.addressByte, t.command, t.addressByte & 1 ? 0 : t.data);
    Unload();
    return out;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome healthy = run(c, false);
    const Outcome faulty = run(c, true);
    EXPECT_EQ(healthy.status.result, RESULT_DONE);
    EXPECT_EQ(faulty.status.result, RESULT_FAILED);
    if (!c.read) {
      EXPECT_EQ(faulty.transactions, healthy.transactions);
    }
    if (!c.set) {
      EXPECT_EQ(faulty.status.value, 1234u);
    }
  }
}

TEST_F(RegulatorItems, ARefusedModeWriteKeepsTheModeTheRegulatorHolds) {
  // Fixed mode without the extension; 1600 mV needs it, but the regulator refuses the write
  // that turns it on, so the rail reads the 8-bit code alone, not the value asked for.
  Cpu().SetRegister(0x1D, kFixedModeBit);
  LoadAndClear();
  Cpu().refusedWrites.insert(0x1E);
  EXPECT_EQ(Item(kCore).Set(200, OPERATION_APPLY).result, RESULT_FAILED);
  EXPECT_EQ(Cpu().Register(0x1E), 0x00);
  auto s = Item(kCore).Get();
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(s.value, 0xFFu - 71);
}

TEST_F(RegulatorItems, ModeReadsThatFailAtLoadCountAsZero) {
  // Without its regulator the core rail reads its modes as 0: offset mode on variant 0.
  Host().RemoveDevice(0x20);
  Load();
  ItemDescriptor d = Item(kCore).Info();
  EXPECT_EQ(d.count, 255u);
  EXPECT_EQ(d.defaultValue, 127u);
  EXPECT_EQ(Item(kCore).Get().result, RESULT_FAILED);
}

TEST_F(RegulatorItems, GraphicsRailIsWithdrawnWithoutIntelGraphics) {
  struct Case {
    const char *what;
    bool present;
    uint16_t vendor;
  };
  for (const Case &c : {Case{"absent", false, 0}, Case{"other vendor", true, 0x1002}}) {
    SCOPED_TRACE(c.what);
    sim::InstallDefaultBoard(Board());
    auto &pci = Board().Get<sim::PciConfigSpace>();
    pci.RemoveFunction(0, 2, 0);
    if (c.present) pci.AddFunction(0, 2, 0, c.vendor, 0x1234);
    Load();
    EXPECT_FALSE(Find(kGraphics).has_value());
    EXPECT_TRUE(Traced("register internal item 03020061\r\n"));
    EXPECT_TRUE(Find(kCore).has_value());
    Unload();
  }
}

TEST_F(RegulatorItems, SecondDeviceRailsCountStepsFromTheirDefault) {
  struct Case {
    uint32_t id;
    uint8_t reg;
    uint32_t defaultValue;
  };
  const Case rails[] = {{kDram, 3, 40}, {kCpuInput, 1, 30}, {kPll, 2, 25}};
  LoadAndClear();
  for (const Case &r : rails) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(Item(r.id).Info().defaultValue, r.defaultValue);
    struct Code {
      uint8_t code;
      uint32_t value;
    };
    for (const Code &c : {Code{0x00, r.defaultValue}, Code{0x80, r.defaultValue},
                          Code{0x05, r.defaultValue + 5}, Code{0x85, r.defaultValue - 5},
                          Code{0xFF, 0}}) {  // more steps below than the range has: the bottom
      Second().SetRegister(r.reg, c.code);
      auto s = Item(r.id).Get();
      EXPECT_EQ(s.result, RESULT_DONE);
      EXPECT_EQ(s.value, c.value) << int(c.code);
    }
  }
  // All three talk to device 0x10.
  for (const auto &t : NewTransactions()) EXPECT_EQ(t.addressByte, 0x21);
}

TEST_F(RegulatorItems, DramApplyAndSave) {
  LoadAndClear();
  auto s = Item(kDram).Set(36, OPERATION_APPLY);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(WritesOf(Second()), (Writes{{3, 0x84}}));
  EXPECT_EQ(Host().Transactions().back().addressByte, 0x20);
  EXPECT_TRUE(Mailbox().Requests().empty());
  EXPECT_EQ(Item(kDram).Get().value, 36u);
  EXPECT_TRUE(Traced("C_MISC_VOLTAGE::SetItem nVolIndex = 84\r\n"));
  EXPECT_TRUE(Traced("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x24\r\n"));

  // Save alone: value plus one into the variable, nothing to the device.
  Second().writes.clear();
  EXPECT_EQ(Item(kDram).Set(160, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_EQ(OcmrWord(398), 161u);
  EXPECT_TRUE(Second().writes.empty());
  EXPECT_EQ(Item(kDram).Set(160, OPERATION_APPLY).result, RESULT_DONE);
  EXPECT_EQ(WritesOf(Second()), (Writes{{3, 120}}));
}

TEST_F(RegulatorItems, SecondDeviceRefusesValuesBeyondItsRangeButStillSaves) {
  struct Case {
    uint32_t id;
    uint32_t value;  // the item's own count
    uint32_t offset;
  };
  for (const Case &c : {Case{kDram, 161, 398}, Case{kCpuInput, 61, 378}, Case{kPll, 101, 390}}) {
    SCOPED_TRACE(c.id);
    sim::InstallDefaultBoard(Board());
    LoadAndClear();
    EXPECT_EQ(Item(c.id).Set(c.value, OPERATION_APPLY).result, RESULT_FAILED);
    EXPECT_EQ(Item(c.id).Set(c.value, OPERATION_APPLY | OPERATION_SAVE).result, RESULT_FAILED);
    EXPECT_TRUE(Second().writes.empty());
    EXPECT_TRUE(NewTransactions().empty());
    EXPECT_EQ(OcmrWord(c.offset), c.value + 1);
    Unload();
  }
}

TEST_F(RegulatorItems, SecondDeviceReadFailureFails) {
  LoadAndClear();
  Host().FailNextTransaction(sim::SmbusHostController::kFailed);
  auto s = Item(kPll).Get(7);
  EXPECT_EQ(s.result, RESULT_FAILED);
  EXPECT_EQ(s.value, 7u);
  EXPECT_FALSE(Host().SemaphoreTaken());
}

TEST_F(RegulatorItems, SwitchedRailsDriveTheirPads) {
  struct Case {
    uint32_t id;
    uint32_t pad;
    uint32_t offset;
  };
  const Case rails[] = {{0x03020035, sim::ChipsetGpio::kCpuSmallRailPad, 388},
                        {0x03020037, sim::ChipsetGpio::kPchCorePad, 517},
                        {0x03020038, sim::ChipsetGpio::kPch105Pad, 515},
                        {0x03020039, sim::ChipsetGpio::kPch18Pad, 519}};
  auto &gpio = Board().Get<sim::ChipsetGpio>();
  Load();
  for (const Case &r : rails) {
    SCOPED_TRACE(r.id);
    ItemDescriptor d = Item(r.id).Info();
    EXPECT_EQ(d.count, 2u);
    EXPECT_EQ(d.step, 10000u);
    EXPECT_EQ(Item(r.id).Set(1, OPERATION_APPLY).result, RESULT_DONE);
    // An input with its output state 1 (mode 0x11).
    EXPECT_EQ(gpio.PadConfig(r.pad) & 0x301, 0x201u);
    EXPECT_EQ(Item(r.id).Get().value, 1u);
    EXPECT_EQ(Item(r.id).Set(0, OPERATION_APPLY).result, RESULT_DONE);
    EXPECT_EQ(gpio.PadConfig(r.pad) & 0x300, 0x100u);  // driving (mode 0x01)
    EXPECT_EQ(Item(r.id).Get().value, 0u);
    // Save alone stores value plus one and leaves the pad.
    const uint32_t before = gpio.PadConfig(r.pad);
    EXPECT_EQ(Item(r.id).Set(1, OPERATION_SAVE).result, RESULT_DONE);
    EXPECT_EQ(OcmrWord(r.offset), 2u);
    EXPECT_EQ(gpio.PadConfig(r.pad), before);
  }
}

TEST_F(RegulatorItems, ReadTransactionShape) {
  LoadAndClear();
  Item(kCore).Get();
  // One byte-data read of register 0x07 at 0x20: command, address byte 0x41, protocol 0x08.
  ASSERT_EQ(NewTransactions().size(), 1u);
  const auto t = NewTransactions()[0];
  EXPECT_EQ(t.addressByte, 0x41);
  EXPECT_EQ(t.command, 0x07);
  EXPECT_EQ(t.protocol, 0x08);
  EXPECT_TRUE(t.semaphoreHeld);
  EXPECT_FALSE(Host().SemaphoreTaken());
  // No Global Lock for the regulator voltages.
  EXPECT_EQ(Board().log.Count(sim::Op::Sleep), 0u);
}

}  // namespace
