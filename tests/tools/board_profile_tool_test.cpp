// The shipped board profiles (boards/), each run through the tools as a user would: what the
// profile changes shows in the tool's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "sim/flash/default_image.h"
#include "tests/support/tool_run.h"
#include "tests/tools/tool_programs.h"

namespace {

namespace fs = std::filesystem;
using support::Board;
using support::Flash;
using support::Host;
using support::Quote;
using support::ToolRun;

// The ids `list` registers.
std::set<std::string> Registered(const std::string &arguments) {
  ToolRun run = Host(arguments + " --json list --no-values");
  // EXPECT, because ASSERT does not compile in a function that returns a value. If the run printed
  // no JSON, the parse below throws and the test fails there.
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  // Being sorted, the set makes the tool's listing order irrelevant and gives std::set_difference
  // the ordered input it needs.
  std::set<std::string> ids;
  for (const auto &item : nlohmann::json::parse(run.out)) ids.insert(item["id"].get<std::string>());
  return ids;
}

// The profiles whose board withdraws items, and which; every other item stays registered.
struct Withdrawal {
  const char *profile;
  // Spelled as in the tool's JSON, "0x" and eight uppercase digits, because ids are compared as
  // strings: "0x030d0026" would match nothing.
  std::set<std::string> withdrawn;
};
// An entry here is enough to have a withdrawing profile tested: its name joins the tested set, and
// the test that loops over this table checks its ids.
const Withdrawal kWithdrawals[] = {
    {"no-efficient-cores.json", {"0x030D0026"}},                   // CPU L2 Voltage
    {"other-graphics-vendor.json", {"0x03010060", "0x03020061"}},  // graphics ratio and rail
    {"no-ring-overclocking.json", {"0x030600FD"}},                 // CPU Cache Ratio
    {"ratio-limits-locked.json", {"0x09060001"}},                  // Customized ratio setting
    {"graphics-vga-disabled.json", {"0x0E08002A"}},                // graphics load-line
};

// Profiles tested below by what they change in the tools' output.
const char *const kOtherProfiles[] = {"default.json", "second-regulator.json",
                                      "global-lock-held.json", "backup-allowed.json",
                                      "failing-flash-block.json",
                                      // a write the regulator refuses: profile_tool_test.cpp
                                      "refused-dram-voltage.json"};

// The comparison works both ways: a file added to the boards directory without an entry in one of
// the two tables fails, and so does an entry whose file is gone. For kOtherProfiles it checks the
// name alone, so a new name there needs a test of its own.
TEST(BoardProfiles, EveryShippedProfileIsExercisedHere) {
  std::set<std::string> tested(std::begin(kOtherProfiles), std::end(kOtherProfiles));
  for (const auto &w : kWithdrawals) tested.insert(w.profile);
  std::set<std::string> shipped;
  for (const auto &entry : fs::directory_iterator(BOARDS_DIR))
    shipped.insert(entry.path().filename().string());
  EXPECT_EQ(shipped, tested);
}

// One run without a profile gives the reference list. Each profile's list must equal it minus that
// profile's ids, so any further item that vanishes or appears fails too.
TEST(BoardProfiles, EachWithdrawalCaseWithdrawsItsItemsAndNoOther) {
  const std::set<std::string> all = Registered("");
  for (const auto &w : kWithdrawals) {
    SCOPED_TRACE(w.profile);
    std::set<std::string> expected;
    std::set_difference(all.begin(), all.end(), w.withdrawn.begin(), w.withdrawn.end(),
                        std::inserter(expected, expected.end()));
    // set_difference passes over ids missing from the full list, so the sizes tell: of 80 items
    // with two withdrawn, 78 must remain, and one mistyped id would leave 79.
    ASSERT_EQ(expected.size(), all.size() - w.withdrawn.size());  // they were there before
    EXPECT_EQ(Registered(Board(w.profile)), expected);
  }
}

// Compares the printed text, so a difference in order, wording or values shows as well as one in
// the items.
TEST(BoardProfiles, TheDefaultProfileIsTheBoardWithoutOne) {
  ToolRun plain = Host("list");
  ToolRun profiled = Host(Board("default.json") + " list");
  ASSERT_EQ(profiled.exitCode, 0) << profiled.Both();
  EXPECT_EQ(profiled.out, plain.out);
}

TEST(BoardProfiles, ReadingsComeFromTheProfile) {
  support::ScratchDirectory scratch;
  std::ofstream(scratch.Path() / "hot.json")
      << R"({"version": 1, "sensors": {"temperatures": {"cpu": 97}, "fans": {"cpu": 0}}})";
  ToolRun run = Host("--board " + scratch.At("hot.json") + " sensors");
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  // The padding between label and reading is part of the match, so a change of the tool's column
  // widths has to be followed here.
  EXPECT_NE(run.out.find("CPU:                   +97.0 \u00B0C"), std::string::npos) << run.out;
  // A stopped fan is below the item's low limit.
  EXPECT_NE(
      run.out.find("CPU Fan:                  0 RPM  (low = 200 RPM, high = 7200 RPM)  ALARM"),
      std::string::npos)
      << run.out;
}

TEST(BoardProfiles, TheSecondRegulatorVariantAnswersFromItsOwnRegisters) {
  // Its core rail is in fixed mode; the default board's is an offset of 0 mV.
  ToolRun plain = Host("get 03020027");
  // The same item reads 127 on the default board, so the 120 expected below is not a value both
  // boards share.
  EXPECT_NE(plain.out.find("value 127 +0 mV"), std::string::npos) << plain.out;
  // The item's line goes to standard output and the trace to standard error. Both show one
  // reading: 0x78 in the trace is the 120 in the line.
  ToolRun run = Host(Board("second-regulator.json") + " --trace get 03020027");
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_NE(run.out.find("03020027 Actual VRM Core Voltage: done, value 120 1200 mV"),
            std::string::npos)
      << run.out;
  // The trace the plug-in writes only on the second variant.
  EXPECT_NE(run.err.find("VOLTAGE::GetItem dOutValue VCORE : 0x78"), std::string::npos) << run.err;
}

TEST(BoardProfiles, AHeldGlobalLockLeavesItsItemsWithoutAnAnswer) {
  ToolRun sensors = Host(Board("global-lock-held.json") + " --json sensors");
  ASSERT_EQ(sensors.exitCode, 1) << "readings that do not answer are failures: " << sensors.Both();
  nlohmann::json readings = nlohmann::json::parse(sensors.out);
  // Readings without an answer stay in the list. The count also keeps the loop below from passing
  // on an empty array.
  ASSERT_EQ(readings.size(), 10u);
  for (const auto &reading : readings) {
    EXPECT_EQ(reading["result"], "0xFFFFFFFF") << reading.dump();
    EXPECT_FALSE(reading.contains("value"));
  }
  // Asked for singly, an item behind the lock still gets its line, with "no answer" in place of a
  // value, and the status is 1 again.
  ToolRun get = Host(Board("global-lock-held.json") + " get 06030012");
  EXPECT_EQ(get.exitCode, 1);
  EXPECT_NE(get.out.find("06030012 CPU: no answer"), std::string::npos) << get.Both();
  // An item that takes no lock answers as usual.
  EXPECT_EQ(Host(Board("global-lock-held.json") + " get 10080003").exitCode, 0);
}

TEST(BoardProfiles, TheStateFileIsAppliedAfterTheProfile) {
  support::ScratchDirectory scratch;
  // The profile turns "Fast Boot" on; a state file kept from a run that turned it off wins.
  std::ofstream(scratch.Path() / "fast.json")
      << R"({"variables": [{"name": "Setup", "fields": [{"offset": 1, "value": 1}]}]})";
  const std::string profile = "--board " + scratch.At("fast.json");
  // Run without the state file first, to show that the profile does change this item; otherwise
  // the last check would prove nothing about which of the two wins.
  EXPECT_NE(Host(profile + " get 10080003").out.find("value 1 \"Auto\""), std::string::npos);
  const std::string state = " --board-state " + scratch.At("state.json");
  // state.json does not exist before this run; --save leaves the 0 in it for the next process.
  ASSERT_EQ(Host(profile + state + " set 10080003 0 --save").exitCode, 0);
  // The profile still says 1 here, so a 0 has to come from the state file.
  ToolRun run = Host(profile + state + " get 10080003");
  EXPECT_NE(run.out.find("value 0 \"Disabled\""), std::string::npos) << run.Both();
}

TEST(BoardProfiles, ABadProfileOrOneForAnotherDriverIsAUsageError) {
  support::ScratchDirectory scratch;
  // The misspelt name is the point: an unknown field must be refused with its full path, not
  // ignored, or a typing error would quietly leave the board unchanged.
  std::ofstream(scratch.Path() / "typo.json") << R"({"processor": {"efficentCores": 0}})";
  ToolRun typo = Host("--board " + scratch.At("typo.json") + " list");
  EXPECT_EQ(typo.exitCode, 2);
  EXPECT_EQ(typo.out, "");
  EXPECT_NE(typo.err.find("unknown field \"processor.efficentCores\""), std::string::npos)
      << typo.err;
  // none.json is not created, so this is the case of a profile that cannot be opened.
  ToolRun missing = Host("--board " + scratch.At("none.json") + " list");
  EXPECT_EQ(missing.exitCode, 2) << missing.Both();
  // The profile is a good one; what is refused is its pairing with a driver other than the
  // simulated board.
  ToolRun linux = Host(Board("default.json") + " --driver linux list");
  EXPECT_EQ(linux.exitCode, 2);
  EXPECT_NE(linux.err.find("--board describes the simulated board"), std::string::npos)
      << linux.err;
}

#ifdef TARNFELD_FLASH_TOOL
TEST(BoardProfiles, FirmwareWithoutSecureFlashingAllowsBackupsAndRefusesUpdates) {
  support::ScratchDirectory scratch;
  ToolRun backup = Flash(Board("backup-allowed.json") + " backup " + scratch.At("backup.bin"));
  ASSERT_EQ(backup.exitCode, 0) << backup.Both();
  EXPECT_NE(backup.out.find("Image read successfully completed."), std::string::npos);
  std::ifstream in(scratch.Path() / "backup.bin", std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  EXPECT_TRUE(bytes == sim::DefaultFlashImage());

  // The capsule is made from the same default image that the backup matched, so the refusal below
  // is not due to edited contents.
  std::ofstream(scratch.Path() / "image.bin", std::ios::binary)
      .write(reinterpret_cast<const char *>(sim::DefaultFlashImage().data()),
             static_cast<std::streamsize>(sim::DefaultFlashImage().size()));
  ASSERT_EQ(
      Flash("make-capsule " + scratch.At("image.bin") + " " + scratch.At("same.cap")).exitCode, 0);
  ToolRun check = Flash(Board("backup-allowed.json") + " check " + scratch.At("same.cap"));
  // Status 1, not the 2 of a usage error: the tool ran and the firmware turned the capsule down.
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(
      check.err.find(
          "check failed: 0x80001002 TELM_RESULT_SECURITY_FAILED: Image integrity check failed."),
      std::string::npos)
      << check.Both();
}

TEST(BoardProfiles, AFailingFlashBlockShowsAsAFailedUpdate) {
  support::ScratchDirectory scratch;
  std::vector<uint8_t> image = sim::DefaultFlashImage();
  // Copies six bytes without the terminating NUL, at the very start of the 4 KiB block
  // 0xCC8000..0xCC8FFF that the messages below name.
  std::memcpy(image.data() + 0xCC8000, "edited", 6);  // the failing block, in 0xCC0000..0xCCFFFF
  std::ofstream(scratch.Path() / "image.bin", std::ios::binary)
      .write(reinterpret_cast<const char *>(image.data()),
             static_cast<std::streamsize>(image.size()));
  ASSERT_EQ(
      Flash("make-capsule " + scratch.At("image.bin") + " " + scratch.At("edited.cap")).exitCode,
      0);

  ToolRun update = Flash(Board("failing-flash-block.json") + " update --all-blocks " + scratch.At("edited.cap"));
  EXPECT_EQ(update.exitCode, 1) << update.Both();
  EXPECT_NE(update.err.find("The firmware failed 1 flash step"), std::string::npos) << update.err;
  EXPECT_NE(update.err.find("  write of 0x00CC8000..0x00CC8FFF (POST code 0xDD)\n"),
            std::string::npos)
      << update.err;

  // In JSON the block is not among the written ranges, which go round it.
  ToolRun json =
      Flash(Board("failing-flash-block.json") + " --json update --all-blocks " + scratch.At("edited.cap"));
  EXPECT_EQ(json.exitCode, 1) << json.Both();
  // The document is complete on standard output although the run failed, so a script can learn
  // which blocks to look at.
  const nlohmann::json report = nlohmann::json::parse(json.out)["update"];
  EXPECT_EQ(
      report["failedBlocks"],
      nlohmann::json::parse(
          R"([{"offset": "0x00CC8000", "length": "0x1000", "step": "write", "postCode": "0xDD"}])"));
  // The two ranges and the gap add up to the 64 KiB from 0xCC0000: 0x8000 bytes reach 0xCC8000,
  // the failed 0x1000 are left out, and 0x7000 from 0xCC9000 end at 0xCD0000.
  EXPECT_EQ(report["writtenRanges"][0],
            nlohmann::json::parse(R"({"offset": "0x00CC0000", "length": "0x8000"})"));
  EXPECT_EQ(report["writtenRanges"][1],
            nlohmann::json::parse(R"({"offset": "0x00CC9000", "length": "0x7000"})"));

  // A block that fails to erase is named the same way.
  std::ofstream(scratch.Path() / "erase.json")
      << R"({"firmware": {"failingEraseBlocks": ["0xCC8000"]}})";
  // Same capsule and same block as before; the profile makes the erase fail instead of the write,
  // so the step and the POST code in the message change while the range stays.
  ToolRun erase =
      Flash("--board " + scratch.At("erase.json") + " update --all-blocks " + scratch.At("edited.cap"));
  EXPECT_EQ(erase.exitCode, 1) << erase.Both();
  EXPECT_NE(erase.err.find("  erase of 0x00CC8000..0x00CC8FFF (POST code 0xCC)\n"),
            std::string::npos)
      << erase.err;

  // The same capsule on the default board: no failure.
  ToolRun plain = Flash("--json update --all-blocks " + scratch.At("edited.cap"));
  // Shows that the failures above come from the profiles and not from the capsule. The list must
  // be present and empty: a missing key would read as null and not equal an empty array.
  EXPECT_EQ(plain.exitCode, 0) << plain.Both();
  EXPECT_EQ(nlohmann::json::parse(plain.out)["update"]["failedBlocks"], nlohmann::json::array());
}
#endif

}  // namespace
