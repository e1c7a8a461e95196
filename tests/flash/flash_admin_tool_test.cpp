// tarnfeld-flash's commands for the whole of an admin's job, run as a user would: changed blocks
// only, info, verify, areas and the update history.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/flash/default_image.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using support::ToolRun;

ToolRun Tool(const std::string &arguments) {
  return support::RunTool(TARNFELD_FLASH_TOOL, arguments);
}

std::vector<uint8_t> Read(const fs::path &path) {
  std::vector<uint8_t> bytes(fs::file_size(path));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void Write(const fs::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

class FlashAdmin : public ::testing::Test {
 protected:
  std::string At(const std::string &name) { return scratch_.At(name); }
  fs::path Path(const std::string &name) { return scratch_.Path() / name; }
  // The default image with `edit` at `offset`, as an image file and a capsule.
  void MakeCapsule(const std::string &name, uint32_t offset = 0, const std::string &edit = "") {
    std::vector<uint8_t> image = sim::DefaultFlashImage();
    std::memcpy(image.data() + offset, edit.data(), edit.size());
    Write(Path(name + ".bin"), image);
    ToolRun make = Tool("make-capsule " + At(name + ".bin") + " " + At(name + ".cap"));
    ASSERT_EQ(make.exitCode, 0) << make.Both();
  }
  support::ScratchDirectory scratch_;
};

// The scripts/run.sh edit: a few bytes in the area at 0xD90000.
TEST_F(FlashAdmin, ChangedBlocksOnlyEndsWithTheSameFlashInAFractionOfTheTime) {
  MakeCapsule("edited", 0xD90100, "edited by run.sh");
  ToolRun check = Tool("check " + At("edited.cap"));
  ASSERT_EQ(check.exitCode, 0) << check.Both();
  EXPECT_TRUE(Has(check.out, "(at most 2772 blocks to write)\n")) << check.out;
  EXPECT_TRUE(Has(check.out, "Modelled update on the real board: whole areas: 30.7 s; changed "
                             "blocks only: 0.11 s\n"))
      << check.out;
  ToolRun json = Tool("--json check --changed-blocks-only " + At("edited.cap"));
  ASSERT_EQ(json.exitCode, 0) << json.Both();
  nlohmann::json c = nlohmann::json::parse(json.out);
  EXPECT_EQ(c["check"]["blocksAtMost"], 2);  // the edited block and the merged record store
  EXPECT_EQ(c["flags"], "0x00010000");
  EXPECT_LE(c["modelledUpdateSeconds"]["changedBlocksOnly"].get<double>(), 1.0);
  EXPECT_GT(c["modelledUpdateSeconds"]["wholeAreas"].get<double>(), 30.0);

  ToolRun whole = Tool("--flash-image " + At("whole.bin") + " update " + At("edited.cap"));
  ASSERT_EQ(whole.exitCode, 0) << whole.Both();
  ToolRun changed = Tool("--flash-image " + At("changed.bin") + " update --changed-blocks-only " +
                         At("edited.cap"));
  ASSERT_EQ(changed.exitCode, 0) << changed.Both();
  EXPECT_TRUE(Has(changed.out, "Wrote 2 blocks:\n"
                               "  0x00D90000..0x00D90FFF (0x1000 bytes)\n"
                               "  0x00564000..0x00564FFF (0x1000 bytes)\n"))
      << changed.out;
  EXPECT_TRUE(Has(changed.err, "100%  0 of 2 blocks left\n")) << changed.err;
  EXPECT_TRUE(Read(Path("whole.bin")) == Read(Path("changed.bin")));
  // Nothing left to change: nothing written.
  ToolRun again = Tool("--json --flash-image " + At("changed.bin") +
                       " update --changed-blocks-only " + At("edited.cap"));
  ASSERT_EQ(again.exitCode, 0) << again.Both();
  EXPECT_EQ(nlohmann::json::parse(again.out)["update"]["blocksWritten"], 0);
}

}  // namespace
