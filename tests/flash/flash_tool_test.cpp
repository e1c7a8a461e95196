// tarnfeld-flash run as a user would: a subprocess against the simulated board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/flash/default_image.h"
#include "tests/flash/flash_tool_run.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using support::Quote;
using support::Read;
using support::Tool;
using support::ToolRun;
using support::Write;

constexpr uint64_t kCapsuleSize = 0x1001000;

class FlashTool : public ::testing::Test {
 protected:
  std::string At(const char *name) { return scratch_.At(name); }
  fs::path Path(const char *name) { return scratch_.Path() / name; }
  // A capsule of the installed image, edited at `offset` when `edit` is given.
  void MakeCapsule(const char *name, uint32_t offset = 0, const std::string &edit = "") {
    std::vector<uint8_t> image = sim::DefaultFlashImage();
    std::memcpy(image.data() + offset, edit.data(), edit.size());
    Write(Path("image.bin"), image);
    ToolRun make = Tool("make-capsule " + At("image.bin") + " " + At(name));
    ASSERT_EQ(make.exitCode, 0) << make.Both();
  }
  support::ScratchDirectory scratch_;
};

TEST_F(FlashTool, UpdateOfAnEditedImageWritesExactlyTheChangedAreas) {
  ToolRun dump = Tool("dump-image " + At("installed.bin"));
  ASSERT_EQ(dump.exitCode, 0) << dump.Both();
  std::vector<uint8_t> image = Read(Path("installed.bin"));
  ASSERT_TRUE(image == sim::DefaultFlashImage());

  std::memcpy(image.data() + 0xDA0000, "edited", 6);  // area 2, 0xD90000..0xEFFFFF
  std::memcpy(image.data() + 0xCC8000, "too", 3);     // area 5, 0xCC0000..0xCCFFFF
  Write(Path("edited.bin"), image);
  ToolRun make = Tool("make-capsule " + At("edited.bin") + " " + At("edited.cap"));
  ASSERT_EQ(make.exitCode, 0) << make.Both();
  ASSERT_EQ(fs::file_size(Path("edited.cap")), kCapsuleSize);

  ToolRun check = Tool("--library " + Quote(TARNFELD_LIBRARY_PATH) + " check " + At("edited.cap"));
  EXPECT_EQ(check.exitCode, 0) << check.Both();
  EXPECT_NE(
      check.out.find("Image validation sucessfully completed. (at most 2772 blocks to write)"),
      std::string::npos)
      << check.out;

  // The default library path (../lib beside bin/) and the simulated flash kept in a file.
  ToolRun update =
      Tool("--flash-image " + At("board.bin") + " update --all-blocks --verify " + At("edited.cap"));
  ASSERT_EQ(update.exitCode, 0) << update.Both();
  EXPECT_NE(update.out.find("BIOS update successfully completed."), std::string::npos);
  EXPECT_NE(update.out.find("Verified: every area an update writes holds what"), std::string::npos)
      << update.out;
  // Piped, the bar is a line per tenth of the work, and its last frame comes once.
  EXPECT_EQ(update.err.find("100%  0 of 2772 blocks left\n"),
            update.err.rfind("100%  0 of 2772 blocks left\n"))
      << update.err;
  EXPECT_NE(update.err.find("100%  0 of 2772 blocks left\n"), std::string::npos) << update.err;
  // Through one pipe, every line comes after the text it follows.
  ToolRun merged = support::RunToolMerged(TARNFELD_FLASH_TOOL, "update --all-blocks " + At("edited.cap"));
  ASSERT_EQ(merged.exitCode, 0) << merged.out;
  size_t checked = merged.out.find("(at most 2772 blocks to write)\n");
  size_t bar = merged.out.find("[");
  size_t done = merged.out.find("BIOS update successfully completed.");
  EXPECT_LT(merged.out.find("Flash library for"), checked) << merged.out;
  EXPECT_LT(checked, bar) << merged.out;
  EXPECT_LT(merged.out.rfind("100%  0 of 2772 blocks left\n"), done) << merged.out;
  // The changed areas, the NVRAM area and the record store, and nothing else.
  EXPECT_NE(update.out.find("Wrote 484 blocks:\n"
                            "  0x00D90000..0x00EFFFFF (0x170000 bytes)\n"
                            "  0x00CC0000..0x00CCFFFF (0x10000 bytes)\n"
                            "  0x00530000..0x0055FFFF (0x30000 bytes)\n"
                            "  0x00500000..0x0052FFFF (0x30000 bytes)\n"
                            "  0x00564000..0x00567FFF (0x4000 bytes)\n"),
            std::string::npos)
      << update.out;
  // The board now holds the edited image; its record store was merged, which
  // moves the image's "SICF" record behind the installed ones.
  std::vector<uint8_t> board = Read(Path("board.bin"));
  ASSERT_EQ(board.size(), image.size());
  const uint32_t store = sim::flash_layout::kRecordStore, storeEnd = store + 0x4000;
  EXPECT_TRUE(std::equal(board.begin(), board.begin() + store, image.begin()));
  EXPECT_TRUE(std::equal(board.begin() + storeEnd, board.end(), image.begin() + storeEnd));

  ToolRun backup =
      Tool("--no-secure-flashing --flash-image " + At("board.bin") + " backup " + At("backup.bin"));
  ASSERT_EQ(backup.exitCode, 0) << backup.Both();
  EXPECT_TRUE(Read(Path("backup.bin")) == board);
}

// The plan writes its areas only: an edit below 0x500000 or in the gap at 0x570000..0x58FFFF
// would reach no flash while the update succeeds. The tool says so before it writes, in text
// and in JSON, and the update's own outcome stays as it was.
TEST_F(FlashTool, UpdateWarnsOfCapsuleChangesNoUpdateWrites) {
  std::vector<uint8_t> image = sim::DefaultFlashImage();
  std::memcpy(image.data() + 0x100000, "lost", 4);  // below the plan
  std::memcpy(image.data() + 0x580000, "gap", 3);   // between the record block and area 4
  std::memcpy(image.data() + 0xDA0000, "kept", 4);  // area 2: written
  Write(Path("edited.bin"), image);
  ASSERT_EQ(Tool("make-capsule " + At("edited.bin") + " " + At("edited.cap")).exitCode, 0);
  const std::string warning =
      "warning: the capsule differs from the installed firmware in 7 bytes outside the areas an "
      "update writes, the first at 0x00100000; an update does not write those bytes, so the "
      "flash keeps what is installed there\n";

  ToolRun update =
      Tool("--flash-image " + At("board.bin") + " update --verify " + At("edited.cap"));
  EXPECT_EQ(update.exitCode, 0) << update.Both();
  EXPECT_EQ(update.err.find(warning), 0u) << "ahead of the progress bar: " << update.err;
  EXPECT_NE(update.out.find("BIOS update successfully completed."), std::string::npos);
  std::vector<uint8_t> board = Read(Path("board.bin"));
  EXPECT_EQ(std::memcmp(board.data() + 0xDA0000, "kept", 4), 0);
  EXPECT_NE(std::memcmp(board.data() + 0x100000, "lost", 4), 0);
  EXPECT_NE(std::memcmp(board.data() + 0x580000, "gap", 3), 0);

  ToolRun json = Tool("--json update " + At("edited.cap"));
  EXPECT_EQ(json.exitCode, 0) << json.Both();
  nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["unwrittenChanges"]["firstOffset"], "0x00100000");
  EXPECT_EQ(document["unwrittenChanges"]["bytes"], 7);
  EXPECT_EQ(document["unwrittenChanges"]["warning"].get<std::string>() + "\n",
            warning.substr(std::strlen("warning: ")));
  EXPECT_EQ(document["update"]["resultName"], "TELM_RESULT_SUCCESS");

  // Changes inside the plan's areas only: no warning.
  MakeCapsule("inside.cap", 0xCC8000, "inside");
  ToolRun inside = Tool("--json update " + At("inside.cap"));
  EXPECT_EQ(inside.exitCode, 0) << inside.Both();
  EXPECT_FALSE(nlohmann::json::parse(inside.out).contains("unwrittenChanges")) << inside.out;
  EXPECT_EQ(Tool("update " + At("inside.cap")).err.find("warning"), std::string::npos);
}

TEST_F(FlashTool, BackupOfTheDefaultBoardIsTheInstalledImage) {
  ToolRun refused = Tool("backup " + At("backup.bin"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("tarnfeld-flash: backup failed: 0x80001004 TELM_RESULT_BACKUP_REFUSED: BIOS backup is "
                             "not supported due to security policy.\n"),
            std::string::npos)
      << refused.Both();
  EXPECT_FALSE(fs::exists(Path("backup.bin")));
  ToolRun backup = Tool("--no-secure-flashing backup " + At("backup.bin"));
  ASSERT_EQ(backup.exitCode, 0) << backup.Both();
  ASSERT_EQ(Tool("dump-image " + At("installed.bin")).exitCode, 0);
  EXPECT_TRUE(Read(Path("backup.bin")) == Read(Path("installed.bin")));
}

TEST_F(FlashTool, LibraryRefusalsShowTheResultAndTheMessage) {
  Write(Path("junk.cap"), std::vector<uint8_t>(kCapsuleSize, 0x11));
  ToolRun check = Tool("check " + At("junk.cap"));
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(check.err.find("tarnfeld-flash: check failed: 0x80001000 TELM_RESULT_BAD_CAPSULE_HEADER: The file "
                           "format is not correct. Ensure that the filename extension is .CAP.\n"),
            std::string::npos)
      << check.Both();
  // A caller id the library refuses is explained, not only numbered; the library has no
  // text of its own for it, and the line does not end in a space.
  MakeCapsule("good.cap");
  ToolRun refused = Tool("--caller-id 0xFFFF check " + At("good.cap"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("check failed: 0x80000022 TELM_RESULT_CALLER_REFUSED\n"),
            std::string::npos)
      << refused.Both();
  EXPECT_NE(refused.err.find("serves no tool with caller id 0xFFFF"), std::string::npos)
      << refused.Both();
}

TEST_F(FlashTool, UpdateForAToolThatWritesItselfSaysNothingWasWritten) {
  MakeCapsule("edited.cap", 0xDA0000, "edited");
  ToolRun update =
      Tool("--flash-image " + At("board.bin") + " --caller-id 0x0200 update --all-blocks " + At("edited.cap"));
  EXPECT_EQ(update.exitCode, 0) << update.Both();
  EXPECT_NE(update.out.find("the flash was not written"), std::string::npos) << update.out;
  EXPECT_EQ(update.out.find("Wrote"), std::string::npos) << update.out;
  EXPECT_EQ(update.err, "");  // no progress bar for a call that writes nothing
  EXPECT_TRUE(Read(Path("board.bin")) == sim::DefaultFlashImage());
}

// A file of the wrong size never reaches the library: nothing is padded, cut or
// flashed, and the refusal comes from the size alone (a sparse 2 GiB file is not read).
TEST_F(FlashTool, CapsuleFileOfTheWrongSizeIsRefusedBeforeTheLibrary) {
  MakeCapsule("good.cap");
  std::vector<uint8_t> good = Read(Path("good.cap"));
  Write(Path("short.cap"), std::vector<uint8_t>(good.begin(), good.begin() + 4096));
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  Write(Path("long.cap"), longer);
  { std::ofstream(Path("huge.cap")); }
  fs::resize_file(Path("huge.cap"), 2ull << 30);

  struct Case {
    const char *file;
    const char *size;
  };
  for (const Case &c :
       {Case{"short.cap", "4096"}, Case{"long.cap", "16781313"}, Case{"huge.cap", "2147483648"}}) {
    for (const char *command : {"check", "update"}) {
      SCOPED_TRACE(std::string(command) + " " + c.file);
      ToolRun run = Tool("--flash-image " + At("board.bin") + " " + command + " " + At(c.file));
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_NE(run.err.find(std::string("has ") + c.size +
                             " bytes; a capsule has exactly 16781312 bytes"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(run.out, "");  // not even the banner
      EXPECT_FALSE(fs::exists(Path("board.bin")));
    }
  }
  ToolRun missing = Tool("update " + At("missing.cap"));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

TEST_F(FlashTool, UsageAndFileErrorsExitTwo) {
  MakeCapsule("good.cap");
  Write(Path("junk.bin"), std::vector<uint8_t>(0x2000, 0x11));
  for (const std::string &arguments :
       {"--caller-id 0x1g check " + At("good.cap"), "--flags 99999999999 check " + At("good.cap"),
        "--caller-id -1 check " + At("good.cap"), std::string("check"), std::string("frobnicate"),
        "make-capsule " + At("junk.bin") + " " + At("out.cap"),
        "--flash-image " + At("junk.bin") + " check " + At("good.cap"),
        "--library " + At("missing.so") + " check " + At("good.cap"),
        "--library " + Quote(NOT_THE_FLASH_LIBRARY) + " check " + At("good.cap")}) {
    SCOPED_TRACE(arguments);
    ToolRun run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_NE(run.err, "");
  }
  EXPECT_FALSE(fs::exists(Path("out.cap")));
  EXPECT_EQ(fs::file_size(Path("junk.bin")), 0x2000u);  // a wrong-sized flash image is left alone
  // An output file that cannot be written is refused before the library reads anything.
  fs::create_directory(Path("out.dir"));
  for (const std::string &arguments :
       {"--no-secure-flashing backup " + At("out.dir"),
        "make-capsule " + At("junk.bin") + " " + At("no-such-dir/out.cap")}) {
    SCOPED_TRACE(arguments);
    ToolRun run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_EQ(run.out.find("Flash library for"), std::string::npos) << run.out;
  }
  // Another library is named as such, from its exports, without being loaded.
  for (const char *library : {NOT_THE_FLASH_LIBRARY, BRELLIS_LIBRARY_PATH}) {
    SCOPED_TRACE(library);
    ToolRun other = Tool("--library " + Quote(library) + " check " + At("good.cap"));
    EXPECT_EQ(other.exitCode, 2) << other.Both();
    EXPECT_NE(other.err.find(std::string("tarnfeld-flash: ") + library +
                             ": this is not a flash library (no TELM_update_bios_firmware)\n"),
              std::string::npos)
        << other.err;
  }
  // Options of the tool are taken after the subcommand too; --version and --help exit 0.
  EXPECT_EQ(Tool("check " + At("good.cap") + " --caller-id 0xFFFF").exitCode, 1);
  ToolRun version = Tool("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("tarnfeld-flash "), std::string::npos);
  EXPECT_EQ(Tool("--help").exitCode, 0);
}

TEST_F(FlashTool, JsonReportsEachCall) {
  MakeCapsule("edited.cap", 0xCC8000, "edited");
  ToolRun check = Tool("--json check " + At("edited.cap"));
  ASSERT_EQ(check.exitCode, 0) << check.Both();
  nlohmann::json c = nlohmann::json::parse(check.out);
  EXPECT_EQ(c["command"], "check");
  EXPECT_EQ(c["callerId"], "0x00000100");
  EXPECT_EQ(c["check"]["result"], "0x00000000");
  EXPECT_EQ(c["check"]["resultName"], "TELM_RESULT_SUCCESS");
  EXPECT_EQ(c["check"]["message"], "Image validation sucessfully completed. ");
  EXPECT_EQ(c["check"]["blocksAtMost"], 2772);

  ToolRun update = Tool("update --all-blocks " + At("edited.cap") + " --json --verify");
  ASSERT_EQ(update.exitCode, 0) << update.Both();
  EXPECT_EQ(update.err, "");  // no progress bar beside a document
  nlohmann::json u = nlohmann::json::parse(update.out);
  EXPECT_EQ(u["update"]["resultName"], "TELM_RESULT_SUCCESS");
  EXPECT_EQ(u["update"]["blocksWritten"], 16 + 96 + 4);
  EXPECT_EQ(u["update"]["blocksLeft"], 0);
  EXPECT_EQ(u["verify"]["equal"], true);
  EXPECT_EQ(u["update"]["writtenRanges"][0],
            (nlohmann::json{{"offset", "0x00CC0000"}, {"length", "0x10000"}}));
  // Modelled on the real board: the check is SMIs and port accesses; the update is its 116
  // written blocks (a sector erase and sixteen page programs each) and the 96 blocks of the
  // NVRAM erase pass, at the default costs, and little besides.
  double flash = 116 * (0.045 + 16 * 0.0007) + 96 * 0.045;
  EXPECT_GT(c["check"]["modelledSeconds"].get<double>(), 0);
  EXPECT_LT(c["check"]["modelledSeconds"].get<double>(), 0.1);
  EXPECT_GE(u["update"]["modelledSeconds"].get<double>(), flash);
  EXPECT_LT(u["update"]["modelledSeconds"].get<double>(), flash + 0.1);

  ToolRun backup = Tool("--json backup " + At("backup.bin"));
  EXPECT_EQ(backup.exitCode, 1);
  nlohmann::json b = nlohmann::json::parse(backup.out);
  EXPECT_EQ(b["backup"]["result"], "0x80001004");
  EXPECT_EQ(b["backup"]["resultName"], "TELM_RESULT_BACKUP_REFUSED");
}

}  // namespace
