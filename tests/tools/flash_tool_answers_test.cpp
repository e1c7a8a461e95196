// tarnfeld-flash run as a user would, on what it answers beyond the library's own words:
// flags it refuses, changes a capsule makes that an update with the given flags leaves
// unwritten, the outcome behind "Image integrity check failed.", and what to do when a block
// fails to write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/tool_run.h"
#include "tests/tools/background_tool.h"

#ifdef TARNFELD_FLASH_TOOL
namespace {

namespace fs = std::filesystem;
using support::ToolRun;

// Gives its tests a private scratch directory and a copy of the image the tool starts from. SetUp
// dumps that image once; MakeCapsule then edits a copy of it, so a capsule differs from the
// installed flash at most in the bytes a test names. The commands run through Flash, and a test
// judges the tool by its exit status, its two output streams and the files it leaves.
class FlashToolAnswers : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test goes on with an empty
  // installed_.
  void SetUp() override {
    ToolRun dump = Flash("dump-image " + At("installed.bin"));
    ASSERT_EQ(dump.exitCode, 0) << dump.Both();
    installed_ = support::ReadWholeFile(Path("installed.bin"));
  }
  // Starts the tool anew on each call, so the flash one run leaves reaches the next only through a
  // file named with --flash-image.
  static ToolRun Flash(const std::string &arguments) {
    return support::RunTool(TARNFELD_FLASH_TOOL, arguments);
  }
  // Path is for the test's own file access; At gives the same name in the form put into a command
  // line.
  fs::path Path(const std::string &name) { return scratch_.Path() / name; }
  std::string At(const std::string &name) { return scratch_.At(name); }
  // A capsule of the installed image with `text` written at each offset.
  void MakeCapsule(const std::string &name,
                   std::initializer_list<std::pair<uint32_t, std::string>> edits) {
    // Edits go into a copy: a test may build several capsules, and each must start from the
    // unedited image.
    std::string image = installed_;
    // As many bytes are replaced as the text has, so the image keeps its size as long as the edit
    // ends inside it; {0x100000, "low"} changes 0x100000 to 0x100002. An offset past the end
    // throws.
    for (const auto &[offset, text] : edits) image.replace(offset, text.size(), text);
    {
      // The inner scope closes the stream, which flushes the image to disk before make-capsule
      // reads it.
      std::ofstream out(Path(name + ".bin"), std::ios::binary);
      out << image;
    }
    ToolRun make = Flash("make-capsule " + At(name + ".bin") + " " + At(name));
    ASSERT_EQ(make.exitCode, 0) << make.Both();
  }
  support::ScratchDirectory scratch_;
  std::string installed_;
};

TEST_F(FlashToolAnswers, FlagsThatMakeAnUpdateACheckOrThatTheLibraryDoesNotKnowAreRefused) {
  MakeCapsule("same.cap", {});
  struct Case {
    std::string arguments, message;
  };
  // Only the offending bits are named: 0xC0108 is 0x40000, 0x80000, 0x100 and 0x8, and the message
  // lists the first two. The check-only bit is refused for check as well as for update, also when
  // combined with 0x100.
  const Case cases[] = {
      {"--flags 0x80000000 update", "--flags 0x80000000: bit 0x80000000 (UPDATE_FLAG_CHECK_ONLY) "
                                    "makes an update a check that writes nothing"},
      {"--flags 0x80000100 check", "bit 0x80000000 (UPDATE_FLAG_CHECK_ONLY)"},
      {"--flags 0x1 update", "--flags 0x00000001: bit 0x00000001 is not a flag of the flash library"},
      {"--flags 0xC0108 check", "bits 0x00040000, 0x00080000 are not flags of the flash library"},
      {"--flags 0x20000 update", "--flags 0x00020000: bit 0x00020000 (UPDATE_FLAG_REPAIR_IDENTITY) "
                                 "is the tool's own to pass"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = Flash("--flash-image " + At("board.bin") + " " + c.arguments + " " + At("same.cap"));
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_EQ(run.out, "") << "nothing reached the library";
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The flash image named on the command line was never created, so the refusal came before any
    // flash was written out.
    EXPECT_FALSE(fs::exists(Path("board.bin")));
  }
  // A bit it knows goes through.
  EXPECT_EQ(Flash("--flags 0x100 check " + At("same.cap")).exitCode, 0);
}

// Bytes below the plan (0x100000) are never written; bytes of area 2 (0xD90000..0xEFFFFF)
// only by a full update. Each command warns for the flags it is given.
TEST_F(FlashToolAnswers, CheckAndUpdateWarnOfTheChangesTheirFlagsLeaveUnwritten) {
  // Three bytes lie below the plan and six in area 2. The counts expected below hold only while
  // the installed image differs from these texts at each of the nine positions.
  MakeCapsule("both.cap", {{0x100000, "low"}, {0xDA0000, "edited"}});
  MakeCapsule("area.cap", {{0xDA0000, "edited"}});
  struct Case {
    std::string arguments;
    int bytes, skipped;  // bytes -1: no warning
  };
  // For both.cap without flags, area 2 would be written, so just the 3 low bytes stay unwritten;
  // 0x100 leaves out area 2 too, giving 3 + 6 = 9, of which 6 are skipped by the flags. For
  // area.cap without flags nothing is left over, hence no warning.
  const Case cases[] = {
      {"check " + At("both.cap"), 3, 0},
      {"--flags 0x100 check " + At("both.cap"), 9, 6},
      {"check " + At("area.cap"), -1, 0},
      {"--flags 0x100 check " + At("area.cap"), 6, 6},
      {"--flags 0x100 update " + At("area.cap"), 6, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun json = Flash("--json " + c.arguments);
    ASSERT_EQ(json.exitCode, 0) << json.Both();
    const nlohmann::json document = nlohmann::json::parse(json.out);
    ToolRun text = Flash(c.arguments);
    if (c.bytes < 0) {
      EXPECT_FALSE(document.contains("unwrittenChanges")) << json.out;
      EXPECT_EQ(text.err.find("warning"), std::string::npos) << text.err;
      continue;
    }
    const nlohmann::json &unwritten = document["unwrittenChanges"];
    EXPECT_EQ(unwritten["bytes"], c.bytes) << json.out;
    // A missing skippedByFlags counts as 0, so the tool may leave the member out when the flags
    // skip nothing.
    EXPECT_EQ(unwritten.value("skippedByFlags", 0), c.skipped) << json.out;
    const std::string warning = unwritten["warning"];
    EXPECT_NE(text.err.find("warning: " + warning), std::string::npos) << text.err;
    // Comparing two truth values checks both directions: the sentence on left-out areas must
    // appear when bytes were skipped and must be absent when none were.
    EXPECT_EQ(c.skipped > 0,
              warning.find(std::to_string(c.skipped) +
                           " of them are in areas that UPDATE_FLAG_PARTIAL leaves out") !=
                  std::string::npos)
        << warning;
  }
}

TEST_F(FlashToolAnswers, AnIntegrityCheckFailureSaysWhatItStandsFor) {
  MakeCapsule("same.cap", {});
  struct Case {
    std::string arguments;
    int exitCode;
    const char *call, *reason;
  };
  // The same library text comes with opposite outcomes: exit status 1 for the check, 0 for the
  // update. The reason is what tells them apart.
  const Case cases[] = {
      {"--no-secure-flashing check", 1, "check",
       "the firmware does not enforce secure flashing, and the library updates only a board "
       "that does"},
      {"--caller-id 0x0101 update", 0, "update",
       "the library's text for an update that the firmware verified and left to the calling "
       "tool; nothing failed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun text = Flash(c.arguments + " " + At("same.cap"));
    EXPECT_EQ(text.exitCode, c.exitCode) << text.Both();
    EXPECT_NE(text.Both().find(std::string("Image integrity check failed. (") + c.reason + ")"),
              std::string::npos)
        << text.Both();
    // In JSON the explanation has a member of its own, while the text form appends it in brackets
    // to the library's message.
    ToolRun json = Flash("--json " + c.arguments + " " + At("same.cap"));
    const nlohmann::json call = nlohmann::json::parse(json.out)[c.call];
    EXPECT_EQ(call["message"], "Image integrity check failed.") << "the library's text as it is";
    EXPECT_EQ(call["reason"], c.reason);
  }
  // A check without that failure must carry no reason at all.
  ToolRun plain = Flash("--json check " + At("same.cap"));
  EXPECT_FALSE(nlohmann::json::parse(plain.out)["check"].contains("reason"));
}

// The advice after a failed block is true: the same update run again, the fault gone, leaves
// the flash exactly as one update that never failed.
TEST_F(FlashToolAnswers, AFailedBlockSaysTheFlashIsInconsistentAndTheSameUpdateMendsIt) {
  // One edit falls in the block that fails, 0x00CC8000 to 0x00CC8FFF, the other in area 2, so the
  // finished flash shows whether both were written.
  MakeCapsule("edited.cap", {{0xDA0000, "edited"}, {0xCC8000, "too"}});
  ToolRun failed = Flash("--board " + std::string(BOARDS_DIR) + "/failing-flash-block.json " +
                         "--flash-image " + At("board.bin") + " update --all-blocks " + At("edited.cap"));
  EXPECT_EQ(failed.exitCode, 1) << failed.Both();
  // The range 0x00D90000 to 0x00EFFFFF is reported as written although it lies above the failing
  // block: the failure leaves new and old contents side by side. At 0x1000 bytes a block it makes
  // up 368 of the 483.
  for (const char *says :
       {"write of 0x00CC8000..0x00CC8FFF (POST code 0xDD)", "The flash is now inconsistent",
        "Do not power off or reboot this machine", "Run the same update again",
        "it rewrites what differs from the capsule", "This update wrote 483 blocks:",
        "  0x00D90000..0x00EFFFFF (0x170000 bytes)"})
    EXPECT_NE(failed.err.find(says), std::string::npos) << says << "\n" << failed.err;
  ToolRun json = Flash("--json --board " + std::string(BOARDS_DIR) + "/failing-flash-block.json " +
                       "update --all-blocks " + At("edited.cap"));
  EXPECT_NE(nlohmann::json::parse(json.out).value("advice", "").find("inconsistent"),
            std::string::npos)
      << json.out;

  // No --board this time, so the fault is gone, while board.bin still holds the half-written
  // flash.
  ToolRun again = Flash("--flash-image " + At("board.bin") + " update --all-blocks " + At("edited.cap"));
  EXPECT_EQ(again.exitCode, 0) << again.Both();
  ToolRun alone = Flash("--flash-image " + At("alone.bin") + " update --all-blocks " + At("edited.cap"));
  ASSERT_EQ(alone.exitCode, 0) << alone.Both();
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole flash images.
  EXPECT_TRUE(support::ReadWholeFile(Path("board.bin")) == support::ReadWholeFile(Path("alone.bin")))
      << "the update run again did not mend the flash";
}

}  // namespace
#endif
