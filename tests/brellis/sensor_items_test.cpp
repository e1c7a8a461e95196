// Group 0x06 through the loaded plug-in: the readings taken from the sensor window under the
// Global Lock, their conversions, and the fan minimums from the fan setup variable.
#include <gtest/gtest.h>

#include "tests/brellis/cooling_fixture.h"

namespace {

using cooling::CoolingTest;

constexpr uint32_t kSensorHeader = 0x060600A0;
constexpr uint32_t kCpu = 0x06030012;
constexpr uint32_t kCpuPackage = 0x06030015;
constexpr uint32_t kMotherBoard = 0x06030014;
constexpr uint32_t kCpuFan = 0x06040013;
constexpr uint32_t kChassisFan = 0x06040073;
constexpr uint32_t kCoreVoltage = 0x06020011;
constexpr uint32_t k12V = 0x06020061;
constexpr uint32_t k5V = 0x06020062;
constexpr uint32_t k3V3 = 0x06020063;
constexpr uint32_t kDramVoltage = 0x06020064;

// The header item is left out because its descriptor and readings follow different rules; tests
// that need it address it on its own.
constexpr uint32_t kSensors[] = {kCpu,         kCpuPackage, kMotherBoard, kCpuFan, kChassisFan,
                                 kCoreVoltage, k12V,        k5V,          k3V3,    kDramVoltage};

using SensorItems = CoolingTest;

// Each reading has step 1, so count is the number of whole values from lowLimit to highLimit
// inclusive: 1050 - 350 + 1 = 701 for the CPU. With the default setup the fans fit the same rule,
// 7200 - 200 + 1 = 7001, and minimum equals lowLimit in every row.
TEST_F(SensorItems, DescriptorsAreTheTableWithTheFanMinimumsFromTheSetup) {
  struct Expected {
    uint32_t id;
    const char *name;
    uint32_t defaultValue, minimum, count, lowLimit, highLimit;
  };
  // With the default fan setup (minimum-speed setting 1 for both fans: 200 RPM).
  const Expected table[] = {
      {kCpu, "CPU", 750, 350, 701, 350, 1050},
      {kCpuPackage, "CPU Package", 1500, 350, 1451, 350, 1800},
      {kMotherBoard, "MotherBoard", 600, 350, 551, 350, 900},
      {kCpuFan, "CPU Fan", 0, 200, 7001, 200, 7200},
      {kChassisFan, "Chassis Fan", 0, 200, 7001, 200, 7200},
      {kCoreVoltage, "CPU Core Voltage", 0, 0, 1701, 0, 1700},
      {k12V, "+12V", 0, 10800, 2401, 10800, 13200},
      {k5V, "+5V", 0, 4500, 1001, 4500, 5500},
      {k3V3, "+3.3V", 0, 2970, 661, 2970, 3630},
      {kDramVoltage, "DRAM Voltage", 0, 1000, 1001, 1000, 2000},
  };
  Load();
  for (const auto &e : table) {
    SCOPED_TRACE(e.name);
    ItemDescriptor d = Item(e.id).Info();
    EXPECT_STREQ(d.name, e.name);
    EXPECT_EQ(d.flags, 0x20000000u);
    EXPECT_EQ(d.defaultValue, e.defaultValue);
    EXPECT_EQ(d.minimum, e.minimum);
    EXPECT_EQ(d.step, 1u);
    EXPECT_EQ(d.count, e.count);
    EXPECT_EQ(d.options, nullptr);
    EXPECT_EQ(d.lowLimit, e.lowLimit);
    EXPECT_EQ(d.highLimit, e.highLimit);
  }
  // The header has no name and carries a different flag, yet reading it succeeds with a constant
  // instead of a sensor value.
  ItemDescriptor header = Item(kSensorHeader).Info();
  EXPECT_EQ(header.name, nullptr);
  EXPECT_EQ(header.flags, 0x40000000u);
  auto s = Get(kSensorHeader);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(s.value, 3u);
}

TEST_F(SensorItems, ReadingsAreConvertedFromTheWindowBytes) {
  struct Case {
    uint32_t id;
    std::vector<std::pair<uint8_t, uint8_t>> window;  // offset, byte
    uint32_t value;
    std::vector<std::string> ops;
  };
  // The signed rows wrap in the unsigned value field: 0xF6 is -10 degrees, so -100 tenths. The fan
  // rows pin the cutoff from both sides: 0x00A4 is 164 and reads 0, 0x00A5 is 165 and is kept. The
  // +12V row works out at 96 mV per count (125 * 96 = 12000) and +5V at 40. The core rows fit 8.88
  // mV per count rounded to nearest: 1 gives 9, 150 gives 1332, 255 gives 2264.
  const Case cases[] = {
      // Temperatures: whole degrees as a signed byte, reported in tenths.
      {kMotherBoard, {{0x10, 0x1E}}, 300, {"win 10=1E"}},
      {kMotherBoard, {{0x10, 0xF6}}, static_cast<uint32_t>(-100), {"win 10=F6"}},
      {kCpu, {{0x71, 0x80}}, static_cast<uint32_t>(-1280), {"win 71=80"}},
      {kCpuPackage, {{0x52, 0x7F}}, 1270, {"win 52=7F"}},
      // Fans: high byte first; below 165 RPM reads as stopped.
      {kCpuFan, {{0x3C, 0x00}, {0x3D, 0xA4}}, 0, {"win 3C=00", "win 3D=A4"}},
      {kCpuFan, {{0x3C, 0x00}, {0x3D, 0xA5}}, 165, {"win 3C=00", "win 3D=A5"}},
      {kCpuFan, {{0x3C, 0x0E}, {0x3D, 0x10}}, 3600, {"win 3C=0E", "win 3D=10"}},
      {kChassisFan, {{0x3A, 0x04}, {0x3B, 0xB0}}, 1200, {"win 3A=04", "win 3B=B0"}},
      // Voltages: 8 or 16 mV per count, scaled back through the input's divider.
      {k12V, {{0x04, 125}}, 12000, {"win 04=7D"}},
      {k5V, {{0x01, 125}}, 5000, {"win 01=7D"}},
      {k3V3, {{0x03, 206}}, 3296, {"win 03=CE"}},
      {kDramVoltage, {{0x0A, 80}}, 1280, {"win 0A=50"}},
      {kCoreVoltage, {{0x00, 0}}, 9, {"win 00=00"}},  // 0 is taken as one count
      {kCoreVoltage, {{0x00, 150}}, 1332, {"win 00=96"}},
      {kCoreVoltage, {{0x00, 255}}, 2264, {"win 00=FF"}},
  };
  LoadFresh();
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << c.value);
    for (auto [offset, byte] : c.window) SetWindow(offset, byte);
    // Clearing after the window is prepared leaves just the operations of the Get below in the
    // log.
    ClearLog();
    // The incoming value matches no expected reading, so a Get that reports success without
    // storing a result is caught.
    auto s = Get(c.id, 0xDEAD);
    EXPECT_EQ(s.result, RESULT_DONE);
    EXPECT_EQ(s.value, c.value);
    // Only the window bytes, read while the Global Lock is held.
    std::vector<std::string> expected{"lock"};
    expected.insert(expected.end(), c.ops.begin(), c.ops.end());
    expected.push_back("lock");
    // The comparison is exact and ordered, so an extra access, or a fan's low byte read before its
    // high byte, fails here.
    EXPECT_EQ(Ops(), expected);
    // The lock word must be back to zero once the call returns.
    EXPECT_EQ(Agent().Word(), 0u);
  }
}

// No reload separates the two readings, so a value cached at load or at the first Get would still
// show 400.
TEST_F(SensorItems, EveryGetItemReadsTheHardwareAgain) {
  LoadFresh();
  SetWindow(0x71, 40);
  EXPECT_EQ(Get(kCpu).value, 400u);
  SetWindow(0x71, 41);
  EXPECT_EQ(Get(kCpu).value, 410u);
}

TEST_F(SensorItems, SetItemIsNotSupportedAndTouchesNothing) {
  LoadFresh();
  for (uint32_t id : kSensors) {
    SCOPED_TRACE(testing::Message() << std::hex << id);
    EXPECT_EQ(Set(id, 5, OPERATION_SAVE | OPERATION_APPLY).result, RESULT_NOT_SUPPORTED);
  }
  EXPECT_EQ(Set(kSensorHeader, 5, OPERATION_SAVE).result, RESULT_NOT_SUPPORTED);
  // Covers the sensors and the header together: applying would show up as port traffic, saving as
  // a mailbox request.
  EXPECT_EQ(Board().log.Count(sim::Op::PortRead) + Board().log.Count(sim::Op::PortWrite), 0u);
  EXPECT_TRUE(Mailbox().Requests().empty());
}

// A setting of 0 gives 0, and any other n gives (n + 1) * 100: 1 gives 200, 9 gives 1000. Setting
// 255 gives 25600, so the sum must not wrap in a byte, and the result is not clamped to the 7200
// high limit.
TEST_F(SensorItems, FanMinimumsComeFromTheFanSetupAtLoad) {
  struct Case {
    uint8_t cpuSetting, chassisSetting;
    uint32_t cpuMinimum, chassisMinimum;
  };
  const Case cases[] = {
      {0, 1, 0, 200}, {2, 0, 300, 0}, {3, 9, 400, 1000}, {255, 254, 25600, 25500}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.cpuSetting) << " " << int(c.chassisSetting));
    // The order matters: the board is reset first, then the settings are stored, and only then
    // does the load read them.
    sim::InstallDefaultBoard(Board());
    SetFanSetup(7, c.cpuSetting);
    SetFanSetup(31, c.chassisSetting);
    Load();
    EXPECT_EQ(Item(kCpuFan).Info().minimum, c.cpuMinimum);
    EXPECT_EQ(Item(kChassisFan).Info().minimum, c.chassisMinimum);
    // The limits stay as the table has them.
    EXPECT_EQ(Item(kCpuFan).Info().lowLimit, 200u);
    EXPECT_EQ(Item(kChassisFan).Info().highLimit, 7200u);
    // One byte each, read during the load without the Global Lock.
    ASSERT_EQ(Mailbox().Reads(u"ZorvQuilloSetupData", 7), 1u);
    ASSERT_EQ(Mailbox().Reads(u"ZorvQuilloSetupData", 31), 1u);
    for (const auto &r : Mailbox().Requests()) {
      // The load may request other variables too; the size and lock expectations apply to the fan
      // setup alone.
      if (r.name != u"ZorvQuilloSetupData") continue;
      EXPECT_EQ(r.fieldSize, 1u);
      EXPECT_EQ(r.guid, sim::guids::kSetup);
      EXPECT_EQ(r.globalLockWord, 0u);
    }
    // Read once: a later change shows only after a reload.
    SetFanSetup(7, 5);
    EXPECT_EQ(Item(kCpuFan).Info().minimum, c.cpuMinimum);
    Unload();
  }
}

// The name is removed before the load because that is when the minimums are read. The load still
// has to provide both fan items, with 0 in place of the 200 that the default setup gives.
TEST_F(SensorItems, FanMinimumIsZeroWhenTheFirmwareCannotBeReached) {
  Board().Get<sim::AcpiTables>().RemoveName("RAMB");
  Load();
  EXPECT_EQ(Item(kCpuFan).Info().minimum, 0u);
  EXPECT_EQ(Item(kChassisFan).Info().minimum, 0u);
}

}  // namespace
