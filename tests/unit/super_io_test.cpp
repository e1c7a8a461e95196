// The Super I/O layer and the Super I/O GPIO pins through a fresh copy of the buses: the exact
// configuration sequences, the bank select, the sensor window, the pin configuration.
#include <thread>
#include <vector>

#include "sim/buses/hardware_monitor.h"
#include "sim/buses/super_io_chip.h"
#include "tests/unit/buses_probe.h"

namespace {

using probe::BusProbeTest;
using probe::PortOp;
using sim::HardwareMonitor;
using sim::SuperIoChip;

// Both chips are reached through an index and data port pair: a write to the index port chooses
// the register, and the data port then carries its value. The first pair serves the configuration
// sequences, the second the banked monitor registers.
constexpr uint16_t kSioIndex = 0x2E, kSioData = 0x2F, kHwmIndex = 0x295, kHwmData = 0x296;

// One configuration sequence decoded from the log: the device and register it opened, and
// what it did on the data port ('R' value, 'W' value, in order).
struct Sequence {
  uint8_t device, reg;
  std::vector<PortOp> data;
};

class SuperIo : public BusProbeTest {
 protected:
  SuperIoChip &Chip() { return Board().Get<SuperIoChip>(); }
  HardwareMonitor &Monitor() { return Board().Get<HardwareMonitor>(); }

  // Every port access since the log was cleared must belong to a complete sequence.
  std::vector<Sequence> Sequences() {
    std::vector<Sequence> out;
    auto ops = PortOps();
    size_t i = 0;
    // Takes the next access if its kind and port match and returns its value. On a mismatch it
    // jumps to the end of the log, so one stray access ends the decoding instead of shifting every
    // later sequence, and the 0 it returns also fails the key checks.
    auto expect = [&](char kind, uint16_t port) -> uint32_t {
      if (i >= ops.size() || ops[i].kind != kind || ops[i].port != port) {
        ADD_FAILURE() << "access " << i << " is not " << kind << " 0x" << std::hex << port;
        i = ops.size();
        return 0;
      }
      return ops[i++].value;
    };
    while (i < ops.size()) {
      // A sequence opens with 0x87 twice, then index 0x07, the register that selects the device;
      // the data write that follows is therefore the device number and the next index write the
      // register.
      for (uint32_t key : {0x87u, 0x87u, 0x07u})
        if (expect('W', kSioIndex) != key) ADD_FAILURE() << "not a sequence opening at " << i;
      Sequence s{};
      s.device = static_cast<uint8_t>(expect('W', kSioData));
      s.reg = static_cast<uint8_t>(expect('W', kSioIndex));
      while (i < ops.size() && ops[i].port == kSioData) s.data.push_back(ops[i++]);
      // The data loop above stops at the first access to another port, which has to be the exit
      // key. A sequence left open, or one with a second register in it, fails here.
      if (expect('W', kSioIndex) != 0xAA) ADD_FAILURE() << "sequence not closed";
      out.push_back(s);
    }
    return out;
  }
  // The writes of the decoded sequences: device, register, value.
  struct Change {
    uint8_t device, reg, value;
    bool operator==(const Change &) const = default;
  };
  // Drops the reads, so a read-then-write change appears only as the value finally stored. The log
  // is decoded again on each call and not consumed, so a test can check Writes() and Sequences()
  // on the same accesses.
  std::vector<Change> Writes() {
    std::vector<Change> out;
    for (const Sequence &s : Sequences())
      for (const PortOp &op : s.data)
        if (op.kind == 'W') out.push_back({s.device, s.reg, static_cast<uint8_t>(op.value)});
    return out;
  }
};

TEST_F(SuperIo, ReadIsExactlyOneSequence) {
  Chip().SetRegister(0x08, 0x30, 0x5C);
  Load();
  EXPECT_EQ(F().ReadSioRegister(0x08, 0x30), 0x5C);
  EXPECT_EQ(PortOps(), (std::vector<PortOp>{{'W', kSioIndex, 0x87},
                                            {'W', kSioIndex, 0x87},
                                            {'W', kSioIndex, 0x07},
                                            {'W', kSioData, 0x08},
                                            {'W', kSioIndex, 0x30},
                                            {'R', kSioData, 0x5C},
                                            {'W', kSioIndex, 0xAA}}));
  EXPECT_FALSE(Chip().InConfigMode());
}

TEST_F(SuperIo, ChangesAreOneOrTwoSequencesEach) {
  Chip().SetRegister(0x0D, 0xE1, 0x80);
  Load();
  // Set and clear take a mask and do their read and write inside one sequence: 0x80 | 0x01 gives
  // 0x81, then 0x81 without 0x80 leaves 0x01. The plain write does no read.
  F().WriteSioRegister(0x0D, 0xF0, 0x12);
  F().SetSioRegisterBits(0x0D, 0xE1, 0x01);
  F().ClearSioRegisterBits(0x0D, 0xE1, 0x80);
  auto seqs = Sequences();
  ASSERT_EQ(seqs.size(), 3u) << "one entry key pair and one exit key each";
  EXPECT_EQ(seqs[0].data, (std::vector<PortOp>{{'W', kSioData, 0x12}}));
  EXPECT_EQ(seqs[1].data, (std::vector<PortOp>{{'R', kSioData, 0x80}, {'W', kSioData, 0x81}}));
  EXPECT_EQ(seqs[2].data, (std::vector<PortOp>{{'R', kSioData, 0x81}, {'W', kSioData, 0x01}}));
  EXPECT_EQ(Chip().Register(0x0D, 0xF0), 0x12);
  EXPECT_EQ(Chip().Register(0x0D, 0xE1), 0x01);

  Board().log.Clear();
  Chip().SetRegister(0x09, 0x30, 0x01);
  // Activation adds its mask to register 0x30 and keeps the bits already there: 0x01 | 0x08 =
  // 0x09. Unlike the set and clear calls above, it closes the reading sequence before it opens the
  // writing one.
  F().ActivateSioDevice(0x09, 0x08);
  seqs = Sequences();
  ASSERT_EQ(seqs.size(), 2u) << "a reading and a writing sequence";
  EXPECT_EQ(seqs[0].reg, 0x30);
  EXPECT_EQ(seqs[0].data, (std::vector<PortOp>{{'R', kSioData, 0x01}}));
  EXPECT_EQ(seqs[1].data, (std::vector<PortOp>{{'W', kSioData, 0x09}}));

  Board().log.Clear();
  Chip().SetRegister(0x0F, 0xE4, 0xFF);
  // The second argument is a bit number here, not a mask: bit 5 of 0xFF cleared gives 0xDF.
  F().ClearSioDevice0FBit(0xE4, 5);
  EXPECT_EQ(Writes(), (std::vector<Change>{{0x0F, 0xE4, 0xDF}}));
}

TEST_F(SuperIo, WriteRegisterBitSetsOrClearsOneBit) {
  struct Case {
    uint8_t old, bit, level, written;
  } cases[] = {
      {0xFF, 3, 0, 0xF7},   {0x00, 7, 1, 0x80}, {0x5A, 0, 1, 0x5B},
      {0x5A, 1, 0, 0x58},   {0xA5, 8, 1, 0xA5},  // a bit above 7 leaves the byte
      {0xA5, 200, 1, 0xA5},                      // and so does one far above
      {0x00, 6, 2, 0x80},  // a level above 1 also sets the bits above: callers pass 0 or 1
  };
  Load();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "bit " << int(c.bit) << " level " << int(c.level));
    Chip().SetRegister(0x07, 0xE8, c.old);
    Board().log.Clear();
    F().WriteSioRegisterBit(0x07, 0xE8, c.bit, c.level);
    auto seqs = Sequences();
    // The write takes place even if nothing changes: bit 8 of 0xA5 is out of range, yet 0xA5 is
    // written back, so two sequences are expected in every case.
    ASSERT_EQ(seqs.size(), 2u);
    EXPECT_EQ(seqs[1].data, (std::vector<PortOp>{{'W', kSioData, c.written}}));
  }
}

TEST_F(SuperIo, BankSelectKeepsTheUpperNibbleAndRunsOnEveryAccess) {
  Monitor().SetBankSelect(0x85);
  Monitor().SetRegister(0x0C, 0x2F, 0x44);
  Load();
  // Only the low nibble of the bank counts: the upper nibble of 0x85 is kept and 0x1C gives its
  // 0xC, so 0x8C is written. Index 0x4E is written again before the data write.
  F().SelectHwmBank(0x1C);
  EXPECT_EQ(PortOps(), (std::vector<PortOp>{{'W', kHwmIndex, 0x4E},
                                            {'R', kHwmData, 0x85},
                                            {'W', kHwmIndex, 0x4E},
                                            {'W', kHwmData, 0x8C}}));
  Board().log.Clear();
  uint8_t value = 0;
  EXPECT_EQ(F().ReadHwmRegister(0x0C, 0x2F, &value), 0x44);
  EXPECT_EQ(value, 0x44);
  // The read before this left bank 0x0C selected, and it had repeated the select although
  // SelectHwmBank had just chosen that bank. The write moves to bank 2, hence 0x82, before it
  // touches 0x1D.
  F().WriteHwmRegister(2, 0x1D, 0x3F);
  EXPECT_EQ(PortOps(), (std::vector<PortOp>{{'W', kHwmIndex, 0x4E},
                                            {'R', kHwmData, 0x8C},
                                            {'W', kHwmIndex, 0x4E},
                                            {'W', kHwmData, 0x8C},
                                            {'W', kHwmIndex, 0x2F},
                                            {'R', kHwmData, 0x44},
                                            {'W', kHwmIndex, 0x4E},
                                            {'R', kHwmData, 0x8C},
                                            {'W', kHwmIndex, 0x4E},
                                            {'W', kHwmData, 0x82},
                                            {'W', kHwmIndex, 0x1D},
                                            {'W', kHwmData, 0x3F}}));
  EXPECT_EQ(Monitor().Register(2, 0x1D), 0x3F);
  EXPECT_EQ(Monitor().Register(0x0C, 0x1D), 0x00) << "other banks untouched";
}

// The offset is added to port 0x0A00, so 0x3C is read at 0x0A3C and 0xFF at 0x0AFF. No index write
// or bank select comes first, unlike ReadHwmRegister.
TEST_F(SuperIo, SensorWindowIsOnePortRead) {
  Monitor().SetReading(0x3C, 0x0E);
  Load();
  EXPECT_EQ(F().ReadSensorWindow(0x3C), 0x0E);
  EXPECT_EQ(F().ReadSensorWindow(0xFF), 0x00);
  EXPECT_EQ(PortOps(), (std::vector<PortOp>{{'R', 0x0A3C, 0x0E}, {'R', 0x0AFF, 0x00}}));
}

// Two host threads changing registers: without one sequence at a time the keys, device
// selects and data of the two interleave, writes land in the wrong device or outside
// configuration mode, and the read-then-write operations lose each other's bits.
TEST_F(SuperIo, SequencesFromSeveralThreadsDoNotInterleave) {
  Load();
  // Each thread keeps to one device, so the final values do not depend on scheduling as long as
  // sequences stay whole. Even rounds set the bits of 0xE2 and odd rounds clear them.
  auto worker = [&](uint8_t device) {
    for (int round = 0; round < 40; ++round)
      for (uint8_t bit = 0; bit < 8; ++bit) {
        if (round % 2 == 0)
          F().WriteSioRegisterBit(device, 0xE2, bit, 1);
        else
          F().ClearSioRegisterBits(device, 0xE2, static_cast<uint8_t>(1u << bit));
        F().ActivateSioDevice(device, static_cast<uint8_t>(1u << bit));
      }
  };
  std::thread a(worker, 0x07);
  std::thread b(worker, 0x09);
  a.join();
  b.join();
  // The last round is 39, an odd one, so 0xE2 ends at 0x00. Register 0x30 only gains bits, and the
  // eight masks together make 0xFF.
  EXPECT_EQ(Chip().Register(0x07, 0xE2), 0x00);
  EXPECT_EQ(Chip().Register(0x09, 0xE2), 0x00);
  EXPECT_EQ(Chip().Register(0x07, 0x30), 0xFF);
  EXPECT_EQ(Chip().Register(0x09, 0x30), 0xFF);
  EXPECT_FALSE(Chip().InConfigMode());
}

// Adds nothing to the fixture; it gives the pin tests a suite name of their own while they share
// the sequence decoder.
class SioGpio : public SuperIo {};

TEST_F(SioGpio, OutputPinIsMadeGpioThenOutputThenDriven) {
  Chip().SetRegister(0x09, 0x30, 0x01);
  Load();
  // Pin 50 is group 5, bit 0. Its bit is cleared in 0xE4 of device 0x0F, device 0x09 is activated
  // (0x01 | 0x08), the direction bit is cleared for output, and the data bit is set last. Each of
  // the four changes takes a reading and a writing sequence, which makes eight.
  F().ConfigSioGpio(50, 0, 1);
  EXPECT_EQ(Writes(),
            (std::vector<Change>{
                {0x0F, 0xE4, 0xFE}, {0x09, 0x30, 0x09}, {0x09, 0xF4, 0xFE}, {0x09, 0xF5, 0x01}}));
  EXPECT_EQ(Sequences().size(), 8u);
  EXPECT_TRUE(Chip().PinIsGpio(50));
  EXPECT_TRUE(Chip().PinDrivesHigh(50));
  EXPECT_EQ(
      Traces(),
      (std::vector<std::string>{"OemLib::ConfigSioGpio, Pin = 50, InOut = 0, Level = 1.\r\n"}));
}

TEST_F(SioGpio, InputPinGetsItsDirectionBitAndNoDataWrite) {
  Load();
  // Pin 52 is bit 2, so 0xFF becomes 0xFB in 0xE4. The direction bit is already set and 0xFF is
  // written all the same; the level argument has no effect on an input, which leaves three changes
  // and six sequences.
  F().ConfigSioGpio(52, 1, 0);
  EXPECT_EQ(Writes(),
            (std::vector<Change>{{0x0F, 0xE4, 0xFB}, {0x09, 0x30, 0x08}, {0x09, 0xF4, 0xFF}}));
  EXPECT_EQ(Sequences().size(), 6u);
  EXPECT_TRUE(Chip().PinIsGpio(52));
  EXPECT_FALSE(Chip().PinIsOutput(52));
}

TEST_F(SioGpio, PinsOutsideTheTableAreRefusedWithoutAnAccess) {
  Load();
  // A pin number is group * 10 + bit: 18 and 99 have bits 8 and 9, 100 is group 10, and 255 is
  // group 25.
  for (uint8_t pin : {18, 100, 99, 255}) {
    SCOPED_TRACE(int(pin));
    Board().log.Clear();
    F().ConfigSioGpio(pin, 0, 1);
    EXPECT_TRUE(PortOps().empty());
    auto traces = Traces();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[1], "Pin Number over 7 or Pin Group over 9.\r\n");
  }
}

// The table against the board's wiring: every pin of every group, as an output and as an
// input read back through the group's data register.
TEST_F(SioGpio, EveryPinReachesItsWiring) {
  Load();
  for (uint8_t group = 0; group < 10; ++group) {
    uint8_t device = 0, dataRegister = 0;
    ASSERT_TRUE(F().GetSioGpioDataRegister(group, &device, &dataRegister));
    for (uint8_t bit = 0; bit < 8; ++bit) {
      uint8_t pin = static_cast<uint8_t>(group * 10 + bit);
      SCOPED_TRACE(int(pin));
      F().ConfigSioGpio(pin, 0, 1);
      EXPECT_TRUE(Chip().PinDrivesHigh(pin));
      F().ConfigSioGpio(pin, 0, 0);
      // A pin configured as an input would not drive high either, so the direction is checked
      // along with the low level.
      EXPECT_TRUE(Chip().PinIsOutput(pin));
      EXPECT_FALSE(Chip().PinDrivesHigh(pin));
      F().ConfigSioGpio(pin, 1, 0);
      EXPECT_FALSE(Chip().PinIsOutput(pin));
      // The input is tried at both levels, so a data bit that is stuck, or that belongs to another
      // pin, cannot pass.
      Chip().SetPinInput(pin, true);
      EXPECT_NE(F().ReadSioRegister(device, dataRegister) & (1u << bit), 0u);
      Chip().SetPinInput(pin, false);
      EXPECT_EQ(F().ReadSioRegister(device, dataRegister) & (1u << bit), 0u);
    }
  }
  // Group 10 is the first one past the table. The 0x77 values show that a refused lookup leaves
  // both outputs as they were.
  uint8_t device = 0x77, dataRegister = 0x77;
  EXPECT_FALSE(F().GetSioGpioDataRegister(10, &device, &dataRegister));
  EXPECT_EQ(device, 0x77);
  EXPECT_EQ(dataRegister, 0x77);
}

}  // namespace
