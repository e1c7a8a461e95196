// The chipset GPIO pad operations through a fresh copy of the buses: addresses, modes, the
// read-modify-writes of the configuration bytes, and pads whose page cannot be mapped.
#include <string>
#include <vector>

#include "sim/buses/chipset_gpio.h"
#include "tests/unit/buses_probe.h"

namespace {

using probe::BusProbeTest;
using sim::ChipsetGpio;

class PchGpio : public BusProbeTest {
 protected:
  ChipsetGpio &Pads() { return Board().Get<ChipsetGpio>(); }
};

TEST_F(PchGpio, PadAddressFromTheGroupTable) {
  struct Case {
    uint32_t pad, address;
    const char *trace;
  } cases[] = {
      // the formatter's hexadecimal is upper case
      {0x080B000D, 0xE06B0960, "GpioPad = 0x80B000D, Pid = 0x6B, Offset = 0x960"},
      {0x08000014, 0xE06E0840, "GpioPad = 0x8000014, Pid = 0x6E, Offset = 0x840"},
      {0x08110015, 0xE0690850, "GpioPad = 0x8110015, Pid = 0x69, Offset = 0x850"},
      {0x08130000, 0xE0690920, "GpioPad = 0x8130000, Pid = 0x69, Offset = 0x920"},   // last group
      {0xFF07FF13, 0xE06D0A30, "GpioPad = 0xFF07FF13, Pid = 0x6D, Offset = 0xA30"},  // other bits
  };
  Load();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.trace);
    Board().log.Clear();
    EXPECT_EQ(F().PchGpioPadToMmioAddress(c.pad), c.address);
    EXPECT_EQ(Traces(), (std::vector<std::string>{std::string("PchGpioPadToMmioAddress, ") +
                                                  c.trace + ".\r\n"}));
    EXPECT_EQ(ChipsetGpio::PadAddress(c.pad), c.address) << "the board agrees";
  }
  // A group beyond the table is no address, and its pads are never touched.
  Board().log.Clear();
  EXPECT_EQ(F().PchGpioPadToMmioAddress(0x08140000), 0u);
  EXPECT_FALSE(F().PchGpioGetPadInputState(0x08FF0001));
  F().PchGpioSetPadInput(0x08140000, 1);
  F().PchGpioSetPadOutput(0x08140000);
  EXPECT_EQ(F().PchGpioGetPadMode(0x08140000), 0x00);
  EXPECT_TRUE(Board().log.Entries().empty()) << Board().log.Dump();
}

TEST_F(PchGpio, ModeOfAConfigurationWord) {
  struct Case {
    uint32_t word;
    uint8_t mode;
  } cases[] = {{0x0201, 0x11}, {0x0200, 0x10}, {0x0101, 0x01}, {0x0300, 0x03},
               {0x0001, 0x00}, {0x0100, 0x01}, {0x0301, 0x03}, {0x44000203, 0x11}};
  Load();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    Pads().SetPadConfig(ChipsetGpio::kPch18Pad, c.word);
    EXPECT_EQ(F().PchGpioGetPadMode(ChipsetGpio::kPch18Pad), c.mode);
  }
}

TEST_F(PchGpio, SetInputAndOutputChangeOnlyTheirBitsOneAccessEach) {
  constexpr uint32_t pad = ChipsetGpio::kCpuSmallRailPad;
  constexpr uint64_t address = 0xE06E0840;
  Pads().SetPadConfig(pad, 0x40000104);  // output; other bits of both bytes set
  Load();
  F().PchGpioSetPadInput(pad, 1);
  EXPECT_EQ(Pads().PadConfig(pad), 0x40000205u);
  EXPECT_EQ(F().PchGpioGetPadMode(pad), 0x11);
  // Four accesses (read and write of byte 1, then of byte 0), each mapped alone, each with
  // its address computed and traced afresh; then the mode read.
  auto maps = Board().log.Filter(sim::Op::Map);
  ASSERT_EQ(maps.size(), 5u);
  for (const auto &m : maps) {
    EXPECT_EQ(m.address, address & ~0xFFFull);
    EXPECT_EQ(m.width, 4096u);
  }
  EXPECT_EQ(Traces().size(), 5u);

  F().PchGpioSetPadInput(pad, 0);
  EXPECT_EQ(Pads().PadConfig(pad), 0x40000204u);
  EXPECT_EQ(F().PchGpioGetPadMode(pad), 0x10);
  F().PchGpioSetPadOutput(pad);
  EXPECT_EQ(Pads().PadConfig(pad), 0x40000104u);
  EXPECT_EQ(F().PchGpioGetPadMode(pad), 0x01);
}

TEST_F(PchGpio, InputStateIsBitOne) {
  Load();
  constexpr uint32_t pad = ChipsetGpio::kFanDriveSensePad;
  EXPECT_TRUE(F().PchGpioGetPadInputState(pad)) << "the default board senses PWM";
  Pads().SetPadInput(pad, false);
  EXPECT_FALSE(F().PchGpioGetPadInputState(pad));
  Pads().SetPadConfig(pad, 0xFFFFFFFD);
  EXPECT_FALSE(F().PchGpioGetPadInputState(pad));
}

// A pad whose page cannot be mapped reads 0, and a byte whose read failed is not written:
// with only the read's mapping failing, the pad keeps its configuration.
TEST_F(PchGpio, UnreadablePadsReadZeroAndAreNotWrittenBlind) {
  constexpr uint32_t pad = ChipsetGpio::kPchCorePad;
  Pads().SetPadConfig(pad, 0x0203);
  Load();
  Board().memory.FailMappingAt(0xE06E0000);
  EXPECT_FALSE(F().PchGpioGetPadInputState(pad));
  EXPECT_EQ(F().PchGpioGetPadMode(pad), 0x00);
  Board().memory.ClearFaults();

  Board().memory.FailMappingNumber(1);
  F().PchGpioSetPadOutput(pad);
  EXPECT_EQ(Pads().PadConfig(pad), 0x0203u);
  Board().memory.FailMappingNumber(1);
  F().PchGpioSetPadInput(pad, 0);  // byte 1 skipped, byte 0 still changed
  EXPECT_EQ(Pads().PadConfig(pad), 0x0202u);
  EXPECT_EQ(Board().log.Count(sim::Op::Map), Board().log.Count(sim::Op::Unmap));
}

}  // namespace
