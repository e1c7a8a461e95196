// tarnfeld-flash run as a user would: a subprocess against the simulated board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/flash/default_image.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status;
  std::string output;
};

std::string Quote(const std::string &s) { return "'" + s + "'"; }

ToolRun Tool(const std::string &arguments) {
  std::string command = Quote(TARNFELD_FLASH_TOOL) + " " + arguments + " 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  ToolRun run{-1, ""};
  if (!pipe) return run;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
  run.status = pclose(pipe);
  return run;
}

std::vector<uint8_t> Read(const fs::path &path) {
  std::vector<uint8_t> bytes(fs::file_size(path));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void Write(const fs::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class FlashTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("tarnfeld-flash-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string At(const char *name) { return Quote((dir_ / name).string()); }
  fs::path dir_;
};

TEST_F(FlashTool, UpdateOfAnEditedImageWritesExactlyTheChangedAreas) {
  ToolRun dump = Tool("dump-image " + At("installed.bin"));
  ASSERT_EQ(dump.status, 0) << dump.output;
  std::vector<uint8_t> image = Read(dir_ / "installed.bin");
  ASSERT_TRUE(image == sim::DefaultFlashImage());

  std::memcpy(image.data() + 0xDA0000, "edited", 6);  // area 2, 0xD90000..0xEFFFFF
  std::memcpy(image.data() + 0xCC8000, "too", 3);     // area 5, 0xCC0000..0xCCFFFF
  Write(dir_ / "edited.bin", image);
  ToolRun make = Tool("make-capsule " + At("edited.bin") + " " + At("edited.cap"));
  ASSERT_EQ(make.status, 0) << make.output;
  ASSERT_EQ(fs::file_size(dir_ / "edited.cap"), 0x1001000u);

  ToolRun check = Tool("--library " + Quote(TARNFELD_LIBRARY_PATH) + " check " + At("edited.cap"));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("Image validation sucessfully completed. (2772 blocks to write)"),
            std::string::npos)
      << check.output;

  // The default library path (../lib beside bin/) and the simulated flash kept in a file.
  ToolRun update = Tool("--flash-image " + At("board.bin") + " update " + At("edited.cap"));
  ASSERT_EQ(update.status, 0) << update.output;
  EXPECT_NE(update.output.find("BIOS update successfully completed."), std::string::npos);
  EXPECT_NE(update.output.find("100%  0 of 2772 blocks left"), std::string::npos) << update.output;
  // The changed areas, the NVRAM area and the record store, and nothing else.
  EXPECT_NE(update.output.find("Wrote 484 blocks:\n"
                               "  0x00D90000..0x00EFFFFF (0x170000 bytes)\n"
                               "  0x00CC0000..0x00CCFFFF (0x10000 bytes)\n"
                               "  0x00530000..0x0055FFFF (0x30000 bytes)\n"
                               "  0x00500000..0x0052FFFF (0x30000 bytes)\n"
                               "  0x00564000..0x00567FFF (0x4000 bytes)\n"),
            std::string::npos)
      << update.output;
  // The board now holds the edited image; its record store was merged, which
  // moves the image's "SICF" record behind the installed ones.
  std::vector<uint8_t> board = Read(dir_ / "board.bin");
  ASSERT_EQ(board.size(), image.size());
  const uint32_t store = sim::flash_layout::kRecordStore, storeEnd = store + 0x4000;
  EXPECT_TRUE(std::equal(board.begin(), board.begin() + store, image.begin()));
  EXPECT_TRUE(std::equal(board.begin() + storeEnd, board.end(), image.begin() + storeEnd));

  ToolRun backup = Tool("--no-secure-flashing --flash-image " + At("board.bin") + " backup " + At("backup.bin"));
  ASSERT_EQ(backup.status, 0) << backup.output;
  EXPECT_TRUE(Read(dir_ / "backup.bin") == board);
}

TEST_F(FlashTool, BackupOfTheDefaultBoardIsTheInstalledImage) {
  ToolRun refused = Tool("backup " + At("backup.bin"));
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("0x80001004 BIOS backup is not supported due to security policy."),
            std::string::npos)
      << refused.output;
  ToolRun backup = Tool("--no-secure-flashing backup " + At("backup.bin"));
  ASSERT_EQ(backup.status, 0) << backup.output;
  ASSERT_EQ(Tool("dump-image " + At("installed.bin")).status, 0);
  EXPECT_TRUE(Read(dir_ / "backup.bin") == Read(dir_ / "installed.bin"));
}

TEST_F(FlashTool, FailuresShowTheResultAndTheMessage) {
  Write(dir_ / "junk.cap", std::vector<uint8_t>(0x2000, 0x11));
  ToolRun check = Tool("check " + At("junk.cap"));
  EXPECT_NE(check.status, 0);
  EXPECT_NE(check.output.find("check failed: 0x80001000 The file format is not correct. Ensure "
                              "that the filename extension is .CAP."),
            std::string::npos)
      << check.output;
  ToolRun refused = Tool("--caller-id 0xFFFF check " + At("junk.cap"));
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("0x80000022"), std::string::npos) << refused.output;
  ToolRun wrongSize = Tool("make-capsule " + At("junk.cap") + " " + At("out.cap"));
  EXPECT_NE(wrongSize.status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "out.cap"));
  ToolRun noLibrary = Tool("--library " + At("missing.so") + " check " + At("junk.cap"));
  EXPECT_NE(noLibrary.status, 0);
  EXPECT_NE(noLibrary.output.find("cannot load the flash library"), std::string::npos);
}

}  // namespace
