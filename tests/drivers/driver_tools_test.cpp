// Both tools on the other backends, run as a user would: the Linux provider against a fake
// root (dry run by default, refusing another board) and recordings replayed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/board.h"
#include "tests/drivers/fake_root.h"
#include "tests/support/tool_run.h"

namespace {

using support::Quote;
using support::ToolRun;

class DriverTools : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::InstallDefaultBoard(sim::board());
    root_ = std::make_unique<support::FakeRoot>(sim::board());
  }
  ToolRun Host(const std::string &arguments) {
    return support::RunTool(BRELLIS_HOST_TOOL, arguments);
  }
#ifdef TARNFELD_FLASH_TOOL
  ToolRun Flash(const std::string &arguments) {
    return support::RunTool(TARNFELD_FLASH_TOOL, arguments);
  }
#endif
  std::string Linux() const { return "--driver linux --root " + Quote(root_->Path()) + " "; }

  support::ScratchDirectory scratch_;
  std::unique_ptr<support::FakeRoot> root_;
};

TEST_F(DriverTools, LinuxDriverIsADryRunByDefault) {
  std::string before = root_->Digest();
  ToolRun run = Host(Linux() + "set 10080003 1 --save");
  EXPECT_NE(run.exitCode, 2) << run.Both();
  EXPECT_EQ(root_->Digest(), before) << "a dry run changes no file";
  EXPECT_NE(run.err.find("writes were not performed:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("  port 0xB2 <- 0x90 (1 byte)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("  memory 0x7FEF0000 <-"), std::string::npos) << run.err;

  ToolRun json = Host(Linux() + "--json get 10080003");
  EXPECT_EQ(json.out.front(), '{') << "standard output keeps its JSON: " << json.out;
}

TEST_F(DriverTools, LinuxDriverWritesOnlyWhenAllowed) {
  root_->QuietDevices();
  std::string before = root_->Digest();
  ToolRun run = Host(Linux() + "--allow-writes get 10080003");
  ASSERT_NE(run.exitCode, 2) << run.Both();
  EXPECT_NE(root_->Digest(), before);
  EXPECT_EQ(root_->Read("dev/port", 0xB2, 1)[0], 0x90);
  EXPECT_EQ(run.err.find("not performed"), std::string::npos) << run.err;
}

TEST_F(DriverTools, LinuxDriverRefusesAnotherBoard) {
  root_->SetIdentity("Some Vendor", "Other Board");
  std::vector<ToolRun> runs = {Host(Linux() + "list")};
#ifdef TARNFELD_FLASH_TOOL
  runs.push_back(Flash(Linux() + "backup " + scratch_.At("b.bin")));
#endif
  for (const ToolRun &run : runs) {
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_NE(run.err.find("board_name \"Other Board\""), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Descriptions only: the fake root never enables Global Lock events, so every reading
  // would wait out its ten seconds of real time for them.
  EXPECT_NE(Host(Linux() + "--force-board list --no-values").exitCode, 2);
}

TEST_F(DriverTools, ARecordedSessionReplaysWithTheSameOutput) {
  std::string recording = scratch_.At("session.jsonl");
  ToolRun recorded = Host("--record " + recording + " --json list");
  ASSERT_EQ(recorded.exitCode, 0) << recorded.Both();
  ToolRun replayed = Host("--driver replay:" + recording + " --json list");
  EXPECT_EQ(replayed.exitCode, 0) << replayed.Both();
  EXPECT_EQ(replayed.out, recorded.out);

  ToolRun other = Host("--driver replay:" + recording + " get 10080003");
  EXPECT_EQ(other.exitCode, 1) << other.Both();
  EXPECT_NE(other.err.find("replay diverged at operation"), std::string::npos) << other.err;
}

#ifdef TARNFELD_FLASH_TOOL
TEST_F(DriverTools, AFlashCheckRecordedOnTheBoardReplays) {
  ToolRun dump = Flash("dump-image " + scratch_.At("image.bin"));
  ASSERT_EQ(dump.exitCode, 0) << dump.Both();
  ASSERT_EQ(Flash("make-capsule " + scratch_.At("image.bin") + " " + scratch_.At("c.cap")).exitCode,
            0);
  std::string recording = scratch_.At("check.jsonl");
  ToolRun recorded = Flash("--record " + recording + " check " + scratch_.At("c.cap"));
  ASSERT_EQ(recorded.exitCode, 0) << recorded.Both();
  ToolRun replayed = Flash("--driver replay:" + recording + " check " + scratch_.At("c.cap"));
  EXPECT_EQ(replayed.exitCode, 0) << replayed.Both();
  EXPECT_EQ(replayed.out, recorded.out);
}
#endif

TEST_F(DriverTools, UnknownDriverIsAUsageError) {
  ToolRun run = Host("--driver qemu list");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("\"qemu\" is not sim, linux or replay:FILE"), std::string::npos)
      << run.err;
}

}  // namespace
