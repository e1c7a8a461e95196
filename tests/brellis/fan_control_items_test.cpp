// Group 0x04 through the loaded plug-in: fan modes from the fan setup variables, the
// low-speed switch and its GPIO pins, the multi-source programming of the hardware monitor
// and its read-back, and the GPU temperature input.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/brellis/cooling_fixture.h"

namespace {

using cooling::CoolingTest;

constexpr uint32_t kFanControlHeader = 0x040600A0;
constexpr uint32_t kCpuFanControl = 0x04070010;
constexpr uint32_t kSysFan = 0x04070070;
constexpr uint32_t kCpuFanMode = 0x04060018;
constexpr uint32_t kSysFanMode = 0x04070078;
constexpr uint32_t kLowSpeed = 0x040D007D;
constexpr uint32_t kMultiSource = 0x040D002B;
constexpr uint32_t kGpuTemperature = 0x0406002C;

constexpr uint32_t kCpuTemp = 0x06030012, kBoardTemp = 0x06030014, kPackageTemp = 0x06030015;
constexpr uint32_t kEnd = 0xFFFFFFFF;

class FanItems : public CoolingTest {
 protected:
  bool Traced(const std::string &text) {
    return std::find(Traces().begin(), Traces().end(), text) != Traces().end();
  }
};

TEST_F(FanItems, DescriptorsAndTheTwoFanSettings) {
  Load();
  EXPECT_EQ(Item(kFanControlHeader).Info().flags, 0x40000000u);
  EXPECT_EQ(Get(kFanControlHeader).value, 7u);
  struct Expected {
    uint32_t id;
    const char *name;
    uint32_t flags, step, count;
  };
  const Expected table[] = {
      {kCpuFanControl, "CPU Fan", 0, 1, 2},
      {kSysFan, "SYS Fan", 0, 1, 2},
      {kCpuFanMode, "CPU fan PWM-DC", 0x08000000, 0, 0},
      {kSysFanMode, "SYS fan PWM-DC", 0x08000000, 0, 0},
      {kLowSpeed, "SYS Fan Low Speed Control Switch", 0x08000000, 0, 0},
      {kMultiSource, "Quillo Multi Source Switch", 0x08000000, 0, 0},
      {kGpuTemperature, "GPU Temperature", 0x08000000, 0, 0},
  };
  for (const auto &e : table) {
    SCOPED_TRACE(e.name);
    ItemDescriptor d = Item(e.id).Info();
    EXPECT_STREQ(d.name, e.name);
    EXPECT_EQ(d.flags, e.flags);
    EXPECT_EQ(d.step, e.step);
    EXPECT_EQ(d.count, e.count);
    for (uint32_t w : {d.defaultValue, d.minimum, d.lowLimit, d.highLimit}) EXPECT_EQ(w, 0u);
  }

  // The fan settings are bytes 0 and 24 of the fan setup variable: read once, saved on demand.
  SetFanSetup(24, 1);
  auto s = Get(kSysFan);
  EXPECT_EQ(s.value, 1u);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(Get(kCpuFanControl).result, RESULT_DONE | RESULT_IS_DEFAULT);
  EXPECT_EQ(Set(kCpuFanControl, 1, OPERATION_SAVE).result, RESULT_DONE);
  EXPECT_EQ(FanSetup(0), 1);
  EXPECT_EQ(FanSetup(24), 1);
  EXPECT_EQ(Mailbox().Reads(u"ZorvQuilloSetupData", 24), 1u);
}

TEST_F(FanItems, ModesFollowTheSettingAndOnAutomaticTheDetection) {
  struct Case {
    uint32_t id;
    uint8_t control, detected;
    uint32_t value;
  };
  const Case cases[] = {
      // The CPU fan's item counts modes from 0.
      {kCpuFanMode, 0, 1, 0},
      {kCpuFanMode, 0, 0, 1},
      {kCpuFanMode, 1, 0, 0},
      {kCpuFanMode, 2, 1, 1},
      {kCpuFanMode, 7, 1, 0},  // a setting setup does not offer: as automatic
      // The system fan's item counts modes from 1.
      {kSysFanMode, 0, 0, 2},
      {kSysFanMode, 0, 1, 1},
      {kSysFanMode, 1, 0, 1},
      {kSysFanMode, 2, 1, 2},
      {kSysFanMode, 0xFF, 0, 2},
  };
  LoadFresh();
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " control " << int(c.control)
                                    << " detected " << int(c.detected));
    const bool cpu = c.id == kCpuFanMode;
    SetFanSetup(cpu ? 0 : 24, c.control);
    SetFanFeatures(cpu ? 0 : 1, c.detected);
    ClearLog();
    auto s = Get(c.id, 0xDEAD);
    EXPECT_EQ(s.result, RESULT_DONE);
    EXPECT_EQ(s.value, c.value);
    // Both settings read afresh, one byte each, while the Global Lock is held.
    ASSERT_EQ(Mailbox().Requests().size(), 2u);
    const auto &detect = Mailbox().Requests()[0];
    const auto &control = Mailbox().Requests()[1];
    EXPECT_EQ(detect.name, u"ZorvFanSetupFeatures");
    EXPECT_EQ(detect.fieldOffset, cpu ? 0u : 1u);
    EXPECT_EQ(control.name, u"ZorvQuilloSetupData");
    EXPECT_EQ(control.fieldOffset, cpu ? 0u : 24u);
    for (const auto &r : Mailbox().Requests()) {
      EXPECT_EQ(r.fieldSize, 1u);
      EXPECT_EQ(r.globalLockWord, 2u);
    }
    EXPECT_EQ(Agent().Word(), 0u);
    char trace[96];
    std::snprintf(trace, sizeof trace,
                  "Group04 GetFanModeFromNVRAM DetectMode = %X, Control = %X\r\n", c.detected,
                  c.control);
    EXPECT_TRUE(Traced(trace)) << trace;
  }
  EXPECT_EQ(Set(kCpuFanMode, 1, OPERATION_SAVE).result, RESULT_NOT_SUPPORTED);
}

TEST_F(FanItems, LowSpeedDriveIsReadFromTheSensePadWithoutTheLock) {
  LoadFresh();
  for (bool high : {true, false}) {
    Pads().SetPadInput(sim::ChipsetGpio::kFanDriveSensePad, high);
    ClearLog();
    auto s = Get(kLowSpeed, 0xDEAD);
    EXPECT_EQ(s.result, RESULT_DONE);
    EXPECT_EQ(s.value, high ? 1u : 0u);
    EXPECT_TRUE(Ops().empty());  // no Super I/O access and no Global Lock
    EXPECT_TRUE(Traced(std::string("Mode ") + (high ? "1" : "0") + " (PWM=1, DC=0).\r\n"));
  }
}

TEST_F(FanItems, LowSpeedSwitchProgramsItsBitAndTheDrivePins) {
  struct Case {
    uint8_t position, drive;
    std::vector<std::string> ops;  // between taking and releasing the Global Lock
  };
  const Case cases[] = {
      // Off with PWM drive: pin 50 drives high, pin 52 becomes an input.
      {0,
       1,
       {"sio 0D:E1=5B<-5A",                                                // low-speed bit cleared
        "sio 0F:E4=FF", "sio 0F:E4<-FE", "sio 09:30=00", "sio 09:30<-08",  // pin 50 GPIO
        "sio 09:F4=FF", "sio 09:F4<-FE", "sio 09:F5=00", "sio 09:F5<-01",  // output, high
        "sio 0F:E4=FE", "sio 0F:E4<-FA", "sio 09:30=08", "sio 09:30<-08",  // pin 52 GPIO
        "sio 09:F4=FE", "sio 09:F4<-FE"}},                                 // input
      // Off with DC drive: both pins drive low.
      {0,
       0,
       {"sio 0D:E1=5B<-5A", "sio 0F:E4=FF", "sio 0F:E4<-FE", "sio 09:30=00", "sio 09:30<-08",
        "sio 09:F4=FF", "sio 09:F4<-FE", "sio 09:F5=00", "sio 09:F5<-00", "sio 0F:E4=FE",
        "sio 0F:E4<-FA", "sio 09:30=08", "sio 09:30<-08", "sio 09:F4=FE", "sio 09:F4<-FA",
        "sio 09:F5=00", "sio 09:F5<-00"}},
      // On: the bit set, the pins left alone.
      {1, 0, {"sio 0D:E1=5B<-5B"}},
      // Off with a drive that is neither: only the bit.
      {0, 2, {"sio 0D:E1=5B<-5A"}},
      // A position that is neither: nothing, but done.
      {2, 1, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << int(c.position) << " drive " << int(c.drive));
    sim::InstallDefaultBoard(Board());
    SetSio(0x0D, 0xE1, 0x5B);
    LoadFresh();
    std::vector<uint8_t> data{c.position, c.drive, 0xEE};
    auto s = SetData(kLowSpeed, data, 3);
    EXPECT_EQ(s.result, RESULT_DONE);
    EXPECT_EQ(s.dataSize, 18u);
    std::vector<std::string> expected{"lock"};
    expected.insert(expected.end(), c.ops.begin(), c.ops.end());
    expected.push_back("lock");
    EXPECT_EQ(Ops(), expected);
    if (c.position == 0 && c.drive <= 1) {
      EXPECT_TRUE(Chip().PinIsGpio(50) && Chip().PinIsOutput(50));
      EXPECT_EQ(Chip().PinDrivesHigh(50), c.drive == 1);
      EXPECT_TRUE(Chip().PinIsGpio(52));
      EXPECT_EQ(Chip().PinIsOutput(52), c.drive == 0);
      EXPECT_TRUE(Traced(c.drive == 1 ? "PWM MODE\r\n" : "DC Mode\r\n"));
    }
    Unload();
  }
}

TEST_F(FanItems, LowSpeedSwitchWithoutItsTwoBytesFailsAndTouchesNothing) {
  LoadFresh();
  std::vector<uint8_t> data{0, 1};
  EXPECT_EQ(SetData(kLowSpeed, data, 2, /*null=*/true).result, RESULT_FAILED);
  EXPECT_EQ(SetData(kLowSpeed, data, 1).result, RESULT_FAILED);
  EXPECT_EQ(SetData(kLowSpeed, data, 0).result, RESULT_FAILED);
  // No port, no mapping (the Global Lock was not even tried).
  EXPECT_EQ(Board().log.Count(sim::Op::PortRead) + Board().log.Count(sim::Op::PortWrite), 0u);
  EXPECT_EQ(Board().log.Count(sim::Op::Map), 0u);
}

TEST_F(FanItems, TwoSourcesProgramTheFanBankAndReadBack) {
  SetSio(0x07, 0x28, 0x3C);
  SetHwm(1, 0x1F, 0xA1);
  SetHwm(1, 0x00, 0x45);
  SetHwm(1, 0x1D, 0x42);
  SetHwm(1, 0x1E, 0x6A);
  LoadFresh();
  auto words = Words({1, kCpuTemp, kBoardTemp, kEnd});
  auto s = SetData(kMultiSource, words, 16);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"lock", "sio 07:28=3C<-2C",  // update bit held clear
                                             "hwm 1:1F=A1", "hwm 1:1F<-A0",  // multi-source off
                                             "hwm 1:00=45", "hwm 1:00<-5C",  // first source: CPU
                                             "hwm 1:00=5C", "hwm 1:00<-5C",  // written again
                                             "hwm 1:1D=42", "hwm 1:1D<-41",  // second: MotherBoard
                                             "hwm 1:1E=6A", "hwm 1:1E<-7F",  // third: none
                                             "hwm 1:1F=A0", "hwm 1:1F<-A1",  // multi-source on
                                             "sio 07:28=2C<-3C", "lock"}));
  EXPECT_EQ(Sio(0x07, 0x28), 0x3C);

  // The list of fan 1 reads back, terminator included, its size without it.
  std::vector<uint8_t> back(64, 0xCC);
  auto g = GetData(kMultiSource, 1, back, 64);
  EXPECT_EQ(g.result, RESULT_DONE);
  EXPECT_EQ(g.dataSize, 8u);
  EXPECT_EQ(WordAt(back, 0), kCpuTemp);
  EXPECT_EQ(WordAt(back, 1), kBoardTemp);
  EXPECT_EQ(WordAt(back, 2), kEnd);
  EXPECT_EQ(back[12], 0xCC);
}

TEST_F(FanItems, OneOrThreeSourcesAndSourcesWithoutASelector) {
  struct Case {
    std::vector<uint32_t> sources;
    std::vector<std::string> bank;  // what the fan's bank registers become
  };
  const Case cases[] = {
      // One source: register 0x00 only, multi-source left off.
      {{kPackageTemp}, {"1F=A0", "00=50", "1D=42", "1E=6A"}},
      // Three sources.
      {{kCpuTemp, kBoardTemp, kPackageTemp}, {"1F=A1", "00=5C", "1D=41", "1E=70"}},
      // Sources without a selector count as none (0x1F), never as 0xFF.
      {{0x12345678}, {"1F=A0", "00=5F", "1D=42", "1E=6A"}},
      {{kCpuTemp, 0x06030028, 0x06030030}, {"1F=A1", "00=5C", "1D=5F", "1E=67"}},
      // Four sources are stored but drive the fan from the first alone.
      {{kBoardTemp, kCpuTemp, kCpuTemp, kCpuTemp}, {"1F=A0", "00=41", "1D=42", "1E=6A"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.sources.size() << " sources, first " << std::hex << c.sources[0]);
    sim::InstallDefaultBoard(Board());
    SetHwm(1, 0x1F, 0xA1);
    SetHwm(1, 0x00, 0x45);
    SetHwm(1, 0x1D, 0x42);
    SetHwm(1, 0x1E, 0x6A);
    LoadFresh();
    std::vector<uint8_t> words = Words({1});
    for (uint32_t id : c.sources) {
      auto w = Words({id});
      words.insert(words.end(), w.begin(), w.end());
    }
    auto s = SetData(kMultiSource, words, static_cast<uint32_t>(words.size()));
    EXPECT_EQ(s.result, RESULT_DONE);
    std::vector<std::string> bank;
    for (uint8_t reg : {0x1F, 0x00, 0x1D, 0x1E}) {
      char line[16];
      std::snprintf(line, sizeof line, "%02X=%02X", reg, Hwm(1, reg));
      bank.push_back(line);
    }
    EXPECT_EQ(bank, c.bank);
    // The other fan's bank is untouched and every monitor access went to bank 1.
    for (const auto &op : Ops()) EXPECT_TRUE(op.rfind("hwm", 0) != 0 || op[4] == '1') << op;
    Unload();
  }
}

TEST_F(FanItems, ListsAreStoredAsSentAndReadBackWithinTheBuffer) {
  LoadFresh();
  // Fan 0 cannot be set: done, nothing stored, nothing touched.
  auto words = Words({0, kCpuTemp, kEnd});
  EXPECT_EQ(SetData(kMultiSource, words, 12).result, RESULT_DONE);
  // Fan 5 has no control bank: its list is stored, no register is programmed.
  words = Words({5, kBoardTemp, kPackageTemp, kEnd});
  EXPECT_EQ(SetData(kMultiSource, words, 16).result, RESULT_DONE);
  // Only words inside dataSize count: one source for fan 3.
  words = Words({3, kCpuTemp, kBoardTemp, kEnd});
  EXPECT_EQ(SetData(kMultiSource, words, 11).result, RESULT_DONE);
  // No buffer is an empty list, whatever dataSize says.
  EXPECT_EQ(SetData(kMultiSource, words, 16, /*null=*/true).result, RESULT_DONE);
  // A fan id beyond 15.
  words = Words({16, kCpuTemp, kEnd});
  EXPECT_EQ(SetData(kMultiSource, words, 12).result, RESULT_DONE);
  EXPECT_TRUE(Ops().empty());

  struct ReadBack {
    uint32_t fanId;
    std::vector<uint32_t> words;
    uint32_t dataSize;
  };
  const ReadBack lists[] = {
      {0, {kEnd}, 0},           {5, {kBoardTemp, kPackageTemp, kEnd}, 8},
      {3, {kCpuTemp, kEnd}, 4}, {15, {kEnd}, 0},
      {16, {kEnd}, 4},  // no list: the terminator alone, counted
  };
  for (const auto &l : lists) {
    SCOPED_TRACE(l.fanId);
    std::vector<uint8_t> back(64, 0xCC);
    auto g = GetData(kMultiSource, l.fanId, back, 64);
    EXPECT_EQ(g.result, RESULT_DONE);
    EXPECT_EQ(g.dataSize, l.dataSize);
    for (size_t i = 0; i < l.words.size(); ++i) EXPECT_EQ(WordAt(back, i), l.words[i]) << i;
    EXPECT_EQ(back[4 * l.words.size()], 0xCC);

    // One byte short of the list and its terminator: refused, nothing written.
    const uint32_t needed = static_cast<uint32_t>(4 * l.words.size());
    std::vector<uint8_t> small(64, 0xCC);
    auto t = GetData(kMultiSource, l.fanId, small, needed - 1);
    EXPECT_EQ(t.result, RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(t.dataSize, needed - 1);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0xCC; }));
    EXPECT_EQ(GetData(kMultiSource, l.fanId, small, 64, /*null=*/true).result,
              RESULT_BUFFER_TOO_SMALL);
  }
  EXPECT_TRUE(Ops().empty());
}

TEST_F(FanItems, SixteenSourcesKeepThePreviousCount) {
  LoadFresh();
  auto words = Words({1, kCpuTemp, kBoardTemp, kEnd});
  ASSERT_EQ(SetData(kMultiSource, words, 16).result, RESULT_DONE);
  std::vector<uint32_t> many{1};
  for (uint32_t i = 0; i < 16; ++i) many.push_back(0x06030031 + i);
  std::vector<uint8_t> bytes;
  for (uint32_t w : many) {
    auto b = Words({w});
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  EXPECT_EQ(SetData(kMultiSource, bytes, static_cast<uint32_t>(bytes.size())).result, RESULT_DONE);
  // The count stays 2; its two slots take the first two of the new sources.
  std::vector<uint8_t> back(64, 0xCC);
  auto g = GetData(kMultiSource, 1, back, 64);
  EXPECT_EQ(g.dataSize, 8u);
  EXPECT_EQ(WordAt(back, 0), 0x06030031u);
  EXPECT_EQ(WordAt(back, 1), 0x06030032u);
  EXPECT_EQ(WordAt(back, 2), kEnd);
}

TEST_F(FanItems, GpuTemperatureIsWrittenIntoBothMonitorRegisters) {
  SetSio(0x07, 0x28, 0x3C);
  LoadFresh();
  auto s = Set(kGpuTemperature, 0x0141);
  EXPECT_EQ(s.result, RESULT_DONE);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"lock", "sio 07:28=3C<-2C", "hwm C:2F<-41",
                                             "hwm C:31<-41", "sio 07:28=2C<-3C", "lock"}));
  EXPECT_EQ(Hwm(0x0C, 0x2F), 0x41);
  EXPECT_EQ(Hwm(0x0C, 0x31), 0x41);
  ClearLog();
  auto g = Get(kGpuTemperature, 0xDEAD);
  EXPECT_EQ(g.result, RESULT_NOT_SUPPORTED);
  EXPECT_EQ(g.value, 0xDEADu);
  EXPECT_TRUE(Ops().empty());
}

}  // namespace
