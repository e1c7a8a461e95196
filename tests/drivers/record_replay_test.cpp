// Recordings of simulated-board sessions replay with no divergence; an edited recording
// reports the first place where the run differs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "drivers/record/recording.h"
#include "sim/driver_override.h"
#include "tests/support/brellis_host.h"

namespace {

namespace rec = drivers::record;

// Fixture that runs one fixed session twice, first through a recorder in front of the simulated
// board and then against the recording. Tests edit the file between the two runs to provoke a
// divergence.
class RecordReplayTest : public support::BrellisTest {
 protected:
  // Repeats the clean-up of Record, because a failed assertion there can leave the recorder or the
  // override in place. The file is removed last.
  void TearDown() override {
    BrellisTest::TearDown();
    sim::SetDriverOverride(nullptr);
    rec::StopRecording();
    std::remove(path_.c_str());
  }
  // A host session: load, read every item, save one setting, unload.
  void Session() {
    Load();
    for (const auto &item : Items()) item.Get();
    // If the item is missing, the step is skipped in the recording and in the replay alike, so the
    // two sessions still match.
    if (auto fastBoot = Find(0x10080003)) fastBoot->Set(1, OPERATION_SAVE);
    Unload();
  }
  void Record() {
    std::string error;
    const FerroxDriverTable *t = rec::StartRecording(sim::NativeDriverTable(), path_, &error);
    ASSERT_NE(t, nullptr) << error;
    sim::SetDriverOverride(t);
    Session();
    sim::SetDriverOverride(nullptr);
    // The recording is stopped before a test reads the file, and the override is removed before
    // that, so no call goes to a recorder that has ended.
    rec::StopRecording();
  }
  std::optional<rec::Divergence> Replay() {
    // The session starts again from a default board, as the recorded one did, so a difference
    // comes from the recording and not from the setting saved earlier.
    sim::InstallDefaultBoard(Board());
    std::string error;
    const FerroxDriverTable *t = rec::StartReplay(path_, &error);
    EXPECT_NE(t, nullptr) << error;
    // An empty divergence stands for a replay that could not start. Returning no value would look
    // like a perfect match to the caller.
    if (!t) return rec::Divergence{};
    sim::SetDriverOverride(t);
    Session();
    sim::SetDriverOverride(nullptr);
    // Asked after the session has unloaded, so the calls made while unloading are compared too.
    return rec::FinishReplay();
  }
  std::vector<std::string> Lines() {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  void WriteLines(const std::vector<std::string> &lines) {
    std::ofstream out(path_, std::ios::trunc);
    for (const auto &l : lines) out << l << '\n';
  }

  // One file per test and process: ctest runs the tests side by side.
  std::string path_ = ::testing::TempDir() +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
                      std::to_string(::getpid()) + ".ferrox.jsonl";
};

TEST_F(RecordReplayTest, SimulatedSessionReplaysIdentically) {
  Record();
  auto lines = Lines();
  ASSERT_GT(lines.size(), 10u);
  EXPECT_NE(lines[0].find("\"format\":\"ferrox-recording\""), std::string::npos);
  EXPECT_NE(lines[0].find("\"version\":1"), std::string::npos);
  auto divergence = Replay();
  EXPECT_FALSE(divergence) << rec::DescribeDivergence(*divergence);
  EXPECT_EQ(Board().log.Count(sim::Op::PortWrite), 0u) << "replay never reaches the board";
}

TEST_F(RecordReplayTest, EditedRecordingReportsTheFirstDivergence) {
  Record();
  auto lines = Lines();
  // Holds the line number counted from 1, so 0 can mean "not found", and a value other than 0 also
  // stops the loop at the first match.
  size_t edited = 0;
  for (size_t i = 0; i < lines.size() && !edited; ++i) {
    auto at = lines[i].find("\"op\":\"port_write\"");
    auto value = lines[i].find("\"value\":\"0x90\"");
    if (at != std::string::npos && value != std::string::npos) {
      // The replaced text, from the quote before the key to the quote after 0x90, is 14 characters
      // long. The new text has the same length.
      lines[i].replace(value, 14, "\"value\":\"0x91\"");
      edited = i + 1;
    }
  }
  ASSERT_NE(edited, 0u) << "the session rings the mailbox";
  WriteLines(lines);
  auto divergence = Replay();
  ASSERT_TRUE(divergence);
  EXPECT_EQ(divergence->line, edited);
  // The expected side comes from the edited file and the actual side from the run, which still
  // writes 0x90.
  EXPECT_NE(divergence->expected.find("value=0x91"), std::string::npos) << divergence->expected;
  EXPECT_NE(divergence->actual.find("value=0x90"), std::string::npos) << divergence->actual;
  std::string text = rec::DescribeDivergence(*divergence);
  EXPECT_NE(text.find("line " + std::to_string(edited) + " of the recording"), std::string::npos);
}

TEST_F(RecordReplayTest, ARunLongerOrShorterThanTheRecordingDiverges) {
  Record();
  auto lines = Lines();
  lines.resize(lines.size() / 2);
  WriteLines(lines);
  auto divergence = Replay();
  ASSERT_TRUE(divergence);
  EXPECT_EQ(divergence->line, 0u);
  EXPECT_EQ(divergence->expected, "the end of the recording");
}

TEST_F(RecordReplayTest, RefusesWhatIsNotARecordingOfThisVersion) {
  std::string error;
  WriteLines({"{\"format\":\"ferrox-recording\",\"version\":99}"});
  EXPECT_EQ(rec::StartReplay(path_, &error), nullptr);
  EXPECT_NE(error.find("line 1: version: format version 99"), std::string::npos) << error;
  WriteLines({"not json"});
  EXPECT_EQ(rec::StartReplay(path_, &error), nullptr);
  EXPECT_NE(error.find("cannot be used: not JSON at line 1, column 2"), std::string::npos)
      << error;
}

TEST(RecordingBytes, EncodeAndDecodeRoundTrip) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  };
  // Bytes become pairs of upper-case hex digits, and a run of eight or more becomes a star, the
  // byte, a decimal count and a dot. Seven FF bytes therefore stay as 14 digits, while eight
  // become "*FF8.". In "01*008.02" the star is followed by byte 00 and count 8, not by the number
  // 008.
  const Case cases[] = {
      {{}, ""},
      {{0x00, 0xAB}, "00AB"},
      {std::vector<uint8_t>(7, 0xFF), "FFFFFFFFFFFFFF"},
      {std::vector<uint8_t>(8, 0xFF), "*FF8."},
      {{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}, "01*008.02"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(rec::EncodeBytes(c.bytes.data(), c.bytes.size()), c.text);
    std::vector<uint8_t> back;
    EXPECT_TRUE(rec::DecodeBytes(c.text, &back)) << c.text;
    EXPECT_EQ(back, c.bytes) << c.text;
  }
  std::vector<uint8_t> out;
  // In order: half a byte, a character that is not hex, a run without a count, a count of 0, a
  // count without its closing dot, and a count far too large to expand.
  for (const char *bad : {"0", "0G", "*FF", "*FF0.", "*FF12", "*FF99999999999."})
    EXPECT_FALSE(rec::DecodeBytes(bad, &out)) << bad;
}

}  // namespace
