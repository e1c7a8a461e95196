// tarnfeld-flash's commands for the whole of an admin's job, run as a user would: changed blocks
// only, info, verify, areas and the update history.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
using support::Read;
using support::Tool;
using support::ToolRun;
using support::Write;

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

  ToolRun whole = Tool("--flash-image " + At("whole.bin") + " update --verify " + At("edited.cap"));
  ASSERT_EQ(whole.exitCode, 0) << whole.Both();
  ToolRun changed = Tool("--flash-image " + At("changed.bin") +
                         " update --verify --changed-blocks-only " + At("edited.cap"));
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
  ToolRun said = Tool("--flash-image " + At("changed.bin") + " update --changed-blocks-only " +
                      At("edited.cap"));
  EXPECT_TRUE(Has(said.out, "Wrote no blocks: the flash already holds what this update writes.\n"))
      << said.out;
}

// flashrom's defaults: update writes only the blocks that differ and verifies afterwards; whole
// areas and no verification only when asked. A downgrade only with --allow-older.
TEST_F(FlashAdmin, UpdateWritesTheChangedBlocksAndVerifiesByDefault) {
  MakeCapsule("edited", 0xD90100, "edited by run.sh");
  ToolRun update = Tool("--flash-image " + At("board.bin") + " update " + At("edited.cap"));
  ASSERT_EQ(update.exitCode, 0) << update.Both();
  EXPECT_TRUE(Has(update.out, "Wrote 2 blocks:\n")) << update.out;
  EXPECT_TRUE(Has(update.out, "Verified: every area an update writes holds what")) << update.out;
  nlohmann::json j = nlohmann::json::parse(
      Tool("--json --flash-image " + At("json.bin") + " update " + At("edited.cap")).out);
  EXPECT_EQ(j["flags"], "0x00010000");
  EXPECT_EQ(j["verify"]["equal"], true);
  ToolRun whole = Tool("--flash-image " + At("whole.bin") + " update --all-blocks --no-verify " +
                       At("edited.cap"));
  ASSERT_EQ(whole.exitCode, 0) << whole.Both();
  EXPECT_TRUE(Has(whole.out, "Wrote 468 blocks:\n")) << whole.out;
  EXPECT_FALSE(Has(whole.out, "Verified")) << whole.out;
  EXPECT_TRUE(Read(Path("board.bin")) == Read(Path("whole.bin")));
  for (const char *contradiction : {"--all-blocks --changed-blocks-only", "--verify --no-verify"}) {
    ToolRun refused = Tool(std::string("update ") + contradiction + " " + At("edited.cap"));
    EXPECT_EQ(refused.exitCode, 2) << contradiction << refused.Both();
    EXPECT_TRUE(Has(refused.err, "contradict each other")) << refused.err;
  }

  MakeCapsule("older", 0xF40000 + 0x0B, std::string(1, '\0'));
  const std::vector<uint8_t> before = Read(Path("board.bin"));
  ToolRun older = Tool("--flash-image " + At("board.bin") + " update " + At("older.cap"));
  EXPECT_EQ(older.exitCode, 2) << older.Both();
  EXPECT_TRUE(Has(older.err, "update refused: the capsule's firmware (version byte 0) is older "
                             "than the installed firmware (version byte 1); --allow-older "
                             "installs it"))
      << older.err;
  EXPECT_TRUE(Read(Path("board.bin")) == before);
  EXPECT_EQ(Tool("--flash-image " + At("board.bin") + " update --allow-older " + At("older.cap"))
                .exitCode,
            0);
}

// The identity words, the secure-flashing state and the installed identity block; for a file,
// the file's block, how its version byte compares and the library's own dry-run answer.
TEST_F(FlashAdmin, InfoShowsTheInstalledFirmwareAndWhetherTheLibraryTakesAFile) {
  ToolRun info = Tool("info");
  ASSERT_EQ(info.exitCode, 0) << info.Both();
  EXPECT_TRUE(Has(info.out, "Library identity (TELM_*): board KESTA-Q710R-LX-M2, customer ZORV, "
                            "version 20.14 of 10/17/2022, flash size 0x01000000, boot-block "
                            "version 0"))
      << info.out;
  EXPECT_TRUE(Has(info.out, "Secure flashing: enforced")) << info.out;
  EXPECT_TRUE(Has(info.out, "Installed firmware: \"$BOOTEFI$\" at 0x00F40000: version byte 1, "
                            "KESTA-Q710R-LX-M2, customer ZORV, project K3068"))
      << info.out;
  nlohmann::json open = nlohmann::json::parse(Tool("--json --no-secure-flashing info").out);
  EXPECT_EQ(open["library"]["secureFlashing"], "not enforced");
  EXPECT_EQ(open["installed"]["versionByte"], 1);

  constexpr uint32_t kVersionByte = 0xF40000 + 0x0B;
  struct Case {
    const char *what;
    uint8_t installed, offered;
    const char *relation;
    bool takes;
  };
  const Case cases[] = {
      {"same", 1, 1, "same", true},
      {"older offered", 1, 0, "older", true},  // the library compares no versions
      {"newer offered", 0, 1, "newer", true},
      {"installed above 1", 2, 1, "older", false},  // 0x80000005, whatever is offered
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> installed = sim::DefaultFlashImage();
    installed[kVersionByte] = c.installed;
    Write(Path("board.bin"), installed);
    MakeCapsule("offered", kVersionByte, std::string(1, static_cast<char>(c.offered)));
    ToolRun run = Tool("--json --flash-image " + At("board.bin") + " info " + At("offered.cap"));
    ASSERT_EQ(run.exitCode, 0) << run.Both();
    nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["file"]["bootBlock"]["versionByte"], c.offered);
    EXPECT_EQ(j["file"]["comparedWithInstalled"], c.relation);
    EXPECT_EQ(j["file"]["libraryWouldTakeIt"], c.takes);
    if (!c.takes) {
      EXPECT_EQ(j["file"]["check"]["resultName"], "TELM_RESULT_IMAGE_OUTDATED");
    }
    // A dry run: the flash is as it was.
    EXPECT_TRUE(Read(Path("board.bin")) == installed);
  }
  ToolRun text = Tool("info " + At("offered.cap"));
  EXPECT_TRUE(Has(text.out, "  the library would take it: yes")) << text.out;
  // The rule in the text is the JSON's, exceptions included.
  const std::string rule = nlohmann::json::parse(Tool("--json info " + At("offered.cap")).out)
                               ["file"]["downgradeRule"];
  EXPECT_TRUE(Has(rule, ", unless UPDATE_FLAG_NO_BOARD_CHECK")) << rule;
  EXPECT_TRUE(Has(text.out, "\n  " + rule + "\n")) << text.out;
}

// Each command takes its files as update does: an exact size, readable, not a directory.
TEST_F(FlashAdmin, FilesOfVerifyAreasAndInfoAreCheckedAsUpdateChecksThem) {
  Write(Path("short.bin"), std::vector<uint8_t>(4096, 0x11));
  fs::create_directory(Path("dir.cap"));
  for (const std::string command : {"verify", "areas", "info"}) {
    for (const std::string file : {"short.bin", "dir.cap", "missing.cap"}) {
      SCOPED_TRACE(command + " " + file);
      ToolRun run = Tool(command + " " + At(file));
      EXPECT_EQ(run.exitCode, 2) << run.Both();
      EXPECT_EQ(run.out, "");  // not even the banner: nothing reached the library
      EXPECT_NE(run.err, "");
    }
  }
  EXPECT_TRUE(Has(Tool("verify " + At("short.bin")).err, "has 4096 bytes")) << "size named";
  EXPECT_TRUE(Has(Tool("verify " + At("dir.cap")).err, "is not a regular file"));
  EXPECT_EQ(Tool("verify").exitCode, 2);
  MakeCapsule("good");
  EXPECT_EQ(Tool("areas " + At("good.cap") + " " + At("good.bin") + " " + At("good.cap")).exitCode,
            2);
}

TEST_F(FlashAdmin, VerifyComparesEveryAreaAnUpdateWritesAndReportsTheOthersApart) {
  // The default board's record store has not been through a merge yet: an update of its own
  // image would move the "SICF" record, so only after one does the flash hold what it leaves.
  MakeCapsule("same");
  ToolRun fresh = Tool("--flash-image " + At("board.bin") + " verify " + At("same.cap"));
  EXPECT_EQ(fresh.exitCode, 1) << fresh.Both();
  EXPECT_TRUE(Has(fresh.out, "Not verified: 1 of the 10 areas an update writes differ.")) << fresh.out;
  ASSERT_EQ(Tool("--flash-image " + At("board.bin") + " update " + At("same.cap")).exitCode, 0);
  ToolRun same = Tool("--flash-image " + At("board.bin") + " verify " + At("same.cap"));
  EXPECT_EQ(same.exitCode, 0) << same.Both();
  EXPECT_TRUE(Has(same.out, "Verified: every area an update writes holds what")) << same.out;

  // Two written areas changed, and bytes below the plan that no update writes.
  std::vector<uint8_t> image = sim::DefaultFlashImage();
  std::memcpy(image.data() + 0xD90100, "sixteen bytes!!!", 16);
  image[0xCC0010] ^= 1;
  image[0x100000] ^= 1;
  Write(Path("edited.bin"), image);
  const std::string board = "--flash-image " + At("board.bin") + " ";
  ToolRun differs = Tool(board + "verify " + At("edited.bin"));  // a plain image is taken too
  EXPECT_EQ(differs.exitCode, 1) << differs.Both();
  EXPECT_TRUE(Has(differs.out, "  area 2                               0x00D90000..0x00EFFFFF  "
                               "differs: 16 bytes, the first at 0x00D90100\n"))
      << differs.out;
  EXPECT_TRUE(Has(differs.out, "Not verified: 2 of the 10 areas an update writes differ.\n"))
      << differs.out;
  const size_t apart = differs.out.find("Areas it does not write:\n");
  ASSERT_NE(apart, std::string::npos) << differs.out;
  EXPECT_GT(differs.out.find("never written                        0x00000000..0x004FFFFF  "
                             "differs: 1 byte, the first at 0x00100000"),
            apart)
      << differs.out;

  nlohmann::json j = nlohmann::json::parse(Tool(board + "--json verify " + At("edited.bin")).out);
  EXPECT_EQ(j["verify"]["equal"], false);
  EXPECT_EQ(j["verify"]["carriedOver"], true);
  EXPECT_EQ(j["verify"]["installedFrom"],
            "the simulated board's flash; the firmware refuses read-back");
  nlohmann::json open = nlohmann::json::parse(
      Tool("--no-secure-flashing --json " + board + "verify " + At("edited.bin")).out);
  EXPECT_EQ(open["verify"]["installedFrom"], "the library's read-back");
  EXPECT_EQ(open["verify"]["carriedOver"], false);  // the library's check refuses that board
  EXPECT_EQ(open["verify"]["check"]["resultName"], "TELM_RESULT_SECURITY_FAILED");
  size_t written = 0, differing = 0;
  for (const auto &area : j["verify"]["areas"]) {
    written += area["written"].get<bool>();
    differing += area["written"].get<bool>() && !area["equal"].get<bool>();
    if (area["name"] == "area 5") {
      EXPECT_EQ(area["firstDifference"], "0x00CC0010");
    }
  }
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(differing, 2u);

  // After the update the written areas hold the file's bytes (the installed "BSA_" block and
  // record store carried over): update --verify says so; the bytes below the plan still differ
  // and are reported apart without failing it.
  ToolRun update = Tool("--flash-image " + At("board.bin") + " update --verify " + At("edited.bin"));
  EXPECT_EQ(update.exitCode, 2) << "update takes capsules only: " << update.Both();
  ASSERT_EQ(Tool("make-capsule " + At("edited.bin") + " " + At("edited.cap")).exitCode, 0);
  update = Tool("--flash-image " + At("board.bin") + " update --verify " + At("edited.cap"));
  EXPECT_EQ(update.exitCode, 0) << update.Both();
  EXPECT_TRUE(Has(update.out, "Verified: every area an update writes holds what")) << update.out;
  ToolRun after = Tool("--flash-image " + At("board.bin") + " verify " + At("edited.cap"));
  EXPECT_EQ(after.exitCode, 0) << after.Both();
  EXPECT_TRUE(Has(after.out, "differs: 1 byte, the first at 0x00100000")) << after.out;
  // A board whose written areas do not hold the file: update --verify fails with exit 1.
  std::vector<uint8_t> failing = sim::DefaultFlashImage();
  Write(Path("failing.bin"), failing);
  Write(Path("profile.json"), {});
  std::ofstream(Path("profile.json")) << R"({"firmware": {"failingWriteBlocks": ["0xD90000"]}})";
  ToolRun failed = Tool("--board " + At("profile.json") + " --flash-image " + At("failing.bin") +
                        " --json update --verify " + At("edited.cap"));
  EXPECT_EQ(failed.exitCode, 1) << failed.Both();
}

TEST_F(FlashAdmin, AreasShowsThePlanAndWhichAreasDifferAlsoAsADrawing) {
  ToolRun plan = Tool("--json areas");
  ASSERT_EQ(plan.exitCode, 0) << plan.Both();
  nlohmann::json p = nlohmann::json::parse(plan.out);
  ASSERT_EQ(p["plan"].size(), 11u);  // areas 1 to 8, NVRAM as two halves, record block and store
  EXPECT_EQ(p["plan"][0], (nlohmann::json{{"name", "area 1"},
                                          {"offset", "0x00F00000"},
                                          {"length", "0x100000"},
                                          {"postCode", "0xF1"},
                                          {"compared", true},
                                          {"writtenWhen", "full update (UPDATE_FLAG_PARTIAL skips it)"},
                                          {"writtenWithTheseFlags", true}}));
  EXPECT_EQ(p["neverWritten"], (nlohmann::json{{{"offset", "0x00000000"}, {"length", "0x500000"}},
                                               {{"offset", "0x00570000"}, {"length", "0x20000"}}}));
  nlohmann::json partial = nlohmann::json::parse(Tool("--json --flags 0x100 areas").out);
  EXPECT_EQ(partial["plan"][0]["writtenWithTheseFlags"], false);
  EXPECT_EQ(partial["plan"][10]["writtenWithTheseFlags"], true);  // the record store

  MakeCapsule("a");
  MakeCapsule("b", 0xCD0000 + 0x5000, "changed");
  ToolRun two = Tool("areas " + At("a.cap") + " " + At("b.bin") + " --svg " + At("layout.svg"));
  ASSERT_EQ(two.exitCode, 0) << two.Both();
  EXPECT_TRUE(Has(two.out, "  area 3                               0x00CD0000..0x00D8FFFF  "
                           "differs: 7 bytes, the first at 0x00CD5000\n"))
      << two.out;
  std::ifstream in(Path("layout.svg"));
  std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << svg.substr(0, 80);
  EXPECT_TRUE(Has(svg, "</svg>\n"));
  // The area that differs is red, the others equal green, the rest grey.
  EXPECT_TRUE(Has(svg, "fill=\"#e53935\" stroke=\"#ffffff\" stroke-width=\"0.5\" "
                       "data-name=\"area 3\"><title>area 3"))
      << svg;
  EXPECT_TRUE(Has(svg, "fill=\"#4caf50\" stroke=\"#ffffff\" stroke-width=\"0.5\" "
                       "data-name=\"area 2\"><title>area 2"));
  EXPECT_TRUE(Has(svg, "fill=\"#bdbdbd\" stroke=\"#ffffff\" stroke-width=\"0.5\" "
                       "data-name=\"never written\"><title>never written"));
  // Every bar named beside it, with its size.
  EXPECT_TRUE(Has(svg, ">area 3, 768 KiB, differs</text>")) << svg;
  // One file: against the installed flash.
  nlohmann::json one = nlohmann::json::parse(Tool("--json areas " + At("b.cap")).out);
  EXPECT_EQ(one["areas"]["equal"], false);
  // The drawing goes where a file can be written, or nowhere: refused before anything else.
  fs::create_directory(Path("out.dir"));
  ToolRun refused = Tool("areas --svg " + At("out.dir"));
  EXPECT_EQ(refused.exitCode, 2) << refused.Both();
  EXPECT_EQ(refused.out, "");
}

// Every update appends a line; a history that is not JSON lines is never added to, and the
// update is refused before it touches the board, naming the line and where to move the file.
TEST_F(FlashAdmin, EveryUpdateAppendsOneHistoryLine) {
  MakeCapsule("edited", 0xD90100, "edited by run.sh");
  ASSERT_EQ(Tool("--flash-image " + At("board.bin") + " update --all-blocks " + At("edited.cap")).exitCode, 0);
  ASSERT_EQ(Tool("--flash-image " + At("board.bin") + " update --changed-blocks-only " +
                 At("edited.cap"))
                .exitCode,
            0);
  ASSERT_EQ(Tool("--flash-image " + At("board.bin") + " --caller-id 0xFFFF update --all-blocks " +
                 At("edited.cap"))
                .exitCode,
            1);  // refused by the check: recorded too
  ToolRun history = Tool("--json --flash-image " + At("board.bin") + " history");
  ASSERT_EQ(history.exitCode, 0) << history.Both();
  nlohmann::json h = nlohmann::json::parse(history.out);
  EXPECT_EQ(h["file"], Path("board.bin").string() + ".history.jsonl");
  ASSERT_EQ(h["entries"].size(), 3u);
  const nlohmann::json &first = h["entries"][0];
  for (const char *key : {"time", "board", "customer", "installedVersion", "newVersion", "flags",
                          "callerId", "blocksWritten", "result", "realSeconds", "modelledSeconds"})
    EXPECT_TRUE(first.contains(key)) << key;
  EXPECT_EQ(first["board"], "KESTA-Q710R-LX-M2");
  EXPECT_EQ(first["blocksWritten"], 468);
  EXPECT_EQ(first["resultName"], "TELM_RESULT_SUCCESS");
  EXPECT_GT(first["modelledSeconds"].get<double>(), 30.0);
  EXPECT_EQ(h["entries"][1]["flags"], "0x00010000");
  EXPECT_EQ(h["entries"][1]["blocksWritten"], 0);
  EXPECT_EQ(h["entries"][2]["stage"], "check");
  EXPECT_EQ(h["entries"][2]["resultName"], "TELM_RESULT_CALLER_REFUSED");
  ToolRun text = Tool("--flash-image " + At("board.bin") + " history");
  EXPECT_TRUE(Has(text.out, "TELM_RESULT_SUCCESS  version 1 -> 1  flags 0x00000000  caller "
                            "0x00000100  468 blocks  30.7 s modelled"))
      << text.out;

  // Not JSON lines: named by its line, never appended to, nothing flashed.
  const fs::path log = Path("board.bin.history.jsonl");
  std::string kept;
  {
    std::ifstream in(log);
    std::getline(in, kept);
  }
  std::ofstream(log) << kept << "\nnot json\n";
  const std::vector<uint8_t> before = Read(Path("board.bin"));
  MakeCapsule("other", 0xCC0000, "other");
  ToolRun refused = Tool("--flash-image " + At("board.bin") + " update --all-blocks " + At("other.cap"));
  EXPECT_EQ(refused.exitCode, 2) << refused.Both();
  const std::string named =
      "the history " + log.string() + " cannot be used: line 2 is not a history entry (not JSON";
  EXPECT_TRUE(Has(refused.err, named)) << refused.err;
  EXPECT_TRUE(Has(refused.err, "move the file aside (mv ")) << refused.err;
  EXPECT_TRUE(Read(Path("board.bin")) == before);
  EXPECT_EQ(fs::file_size(log), kept.size() + 10);
  // history shows the entries before the bad line, and names it.
  ToolRun shown = Tool("--flash-image " + At("board.bin") + " history");
  EXPECT_EQ(shown.exitCode, 1) << shown.Both();
  EXPECT_TRUE(Has(shown.out, "TELM_RESULT_SUCCESS  version 1 -> 1")) << shown.out;
  EXPECT_TRUE(Has(shown.err, named)) << shown.err;
  nlohmann::json partly = nlohmann::json::parse(Tool("--json --flash-image " + At("board.bin") +
                                                     " history").out);
  EXPECT_EQ(partly["entries"].size(), 1u);
  EXPECT_TRUE(Has(partly["badLine"].get<std::string>(), named));

  // --history names another file; without a flash image there is no default.
  ASSERT_EQ(Tool("--history " + At("elsewhere.jsonl") + " update --all-blocks " + At("edited.cap")).exitCode, 0);
  EXPECT_EQ(Tool("--history " + At("elsewhere.jsonl") + " --json history").out.find("\"entries\""),
            Tool("--history " + At("elsewhere.jsonl") + " --json history").out.find("\"entries\""));
  EXPECT_EQ(nlohmann::json::parse(Tool("--history " + At("elsewhere.jsonl") + " --json history").out)
                ["entries"]
                    .size(),
            1u);
  EXPECT_EQ(Tool("history").exitCode, 2);
}

// A kill after the update ended and before its entry was completed leaves the entry pending:
// the flash, which holds what the entry's capsule leaves there, tells it from an interrupted one.
TEST_F(FlashAdmin, AnUpdateKilledAfterItEndedIsNotTakenForAnInterruptedOne) {
  MakeCapsule("edited", 0xD90100, "edited");
  ASSERT_EQ(Tool("--flash-image " + At("board.bin") + " update " + At("edited.cap")).exitCode, 0);
  const fs::path log = Path("board.bin.history.jsonl");
  nlohmann::json entry;
  {
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    entry = nlohmann::json::parse(line);
  }
  // As the entry stands on the disk while the update runs.
  for (const char *key : {"result", "resultName", "message", "outcome"}) entry.erase(key);
  entry["outcome"] = "pending";
  std::ofstream(log) << entry.dump() << "\n";
  MakeCapsule("second", 0xCC0000, "second");
  ToolRun next = Tool("--flash-image " + At("board.bin") + " update " + At("second.cap"));
  ASSERT_EQ(next.exitCode, 0) << next.Both();
  EXPECT_FALSE(Has(next.err, "was interrupted")) << next.err;
  EXPECT_TRUE(Has(next.err, "warning: an earlier update of this flash ended, but its end was not "
                            "recorded: the flash holds what "))
      << next.err;
  nlohmann::json h = nlohmann::json::parse(Tool("--json --flash-image " + At("board.bin") + " history").out);
  ASSERT_EQ(h["entries"].size(), 2u);
  EXPECT_EQ(h["entries"][0]["outcome"], "ended");
  EXPECT_EQ(h["entries"][1]["outcome"], "success");
  EXPECT_TRUE(Has(Tool("--flash-image " + At("board.bin") + " history").out, "  ended  version 1"));
}

// Several updates at once on one history: every line whole, none lost. The updates are
// processes, not threads, so the name does not say "Concurrent": ThreadSanitizer, which runs
// the tests whose names do, sees nothing across processes.
TEST_F(FlashAdmin, SimultaneousUpdatesEachAppendAWholeLine) {
  MakeCapsule("edited", 0xCC0000, "edited");
  std::string commands;
  for (int i = 0; i < 6; ++i)
    commands += support::Quote(TARNFELD_FLASH_TOOL) + " --history " + At("shared.jsonl") +
                " --flash-image " + At("board" + std::to_string(i) + ".bin") + " update " +
                At("edited.cap") + " >/dev/null 2>&1 & ";
  ASSERT_EQ(std::system((commands + "wait").c_str()), 0);
  std::ifstream in(Path("shared.jsonl"));
  std::string line;
  size_t lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(entry.is_discarded()) << line;
    EXPECT_EQ(entry["resultName"], "TELM_RESULT_SUCCESS");
  }
  EXPECT_EQ(lines, 6u);
}

// The power cut through the tool: the process ends as the machine would, the flash image keeps
// what was written, and the same update run again ends with the flash the uncut one leaves.
// One history entry per attempt: the first with its outcome, then the rerun that succeeded.
void ExpectAttempts(const fs::path &board, const std::string &first) {
  std::ifstream in(board.string() + ".history.jsonl");
  std::vector<nlohmann::json> entries;
  for (std::string line; std::getline(in, line);) entries.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["outcome"], first);
  EXPECT_EQ(entries[1]["outcome"], "success");
}

// An update that failed or was cut in any area, the identity block included, or in one that
// moves the identity block: rerunning the same update, as the tool advises, finishes it while the
// board still runs, in both update modes, and verify agrees.
TEST_F(FlashAdmin, AnUpdateInterruptedInAnyAreaIsFinishedByRunningTheSameUpdateAgain) {
  // The last block of every range an update writes changed, and the identity block's own 4 KiB.
  const uint32_t lastBlocks[] = {0xFFF000, 0xEFF000, 0xD8F000, 0x68F000, 0xCCF000,
                                 0x55F000, 0x52F000, 0x6CF000, 0xCBF000};
  std::vector<uint8_t> image = sim::DefaultFlashImage();
  for (uint32_t block : lastBlocks) image[block + 0xFFF] ^= 0x5A;
  image[0xF40100] ^= 0x01;
  Write(Path("big.bin"), image);
  ASSERT_EQ(Tool("make-capsule " + At("big.bin") + " " + At("big.cap")).exitCode, 0);
  // The identity block moved up: area 1 is written upwards, so the old place is rewritten first.
  image = sim::DefaultFlashImage();
  std::copy_n(image.begin() + 0xF40000, 0x70, image.begin() + 0xF80000);
  std::fill_n(image.begin() + 0xF40000, 0x70, 0xFF);
  Write(Path("moved.bin"), image);
  ASSERT_EQ(Tool("make-capsule " + At("moved.bin") + " " + At("moved.cap")).exitCode, 0);

  std::string everyArea = "\"0xF40000\", \"0x564000\"";
  for (uint32_t block : lastBlocks) {
    char text[16];
    std::snprintf(text, sizeof text, ", \"0x%06X\"", block);
    everyArea += text;
  }
  struct Case {
    const char *what, *capsule;
    std::string firmware;           // the board profile's firmware section for the first run
    uint32_t cutWhole, cutChanged;  // powerLossAfterBlock, where the run is cut
  };
  const Case cases[] = {
      {"a failed write in every area", "big", "\"failingWriteBlocks\": [" + everyArea + "]", 0, 0},
      {"a failed write of the identity block", "big", R"("failingWriteBlocks": ["0xF40000"])", 0,
       0},
      // Right after the old place is written: the flash holds no identity block at all.
      {"a cut between the moved identity block's two places", "moved", "", 65, 1},
  };
  int n = 0;
  for (const char *mode : {"--all-blocks ", "--changed-blocks-only "}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + mode);
      const std::string name = "board" + std::to_string(++n) + ".bin", board = At(name);
      const std::string capsule = At(std::string(c.capsule) + ".cap");
      const uint32_t cut = mode[2] == 'c' ? c.cutChanged : c.cutWhole;
      std::ofstream(Path("profile.json"))
          << "{\"firmware\": {"
          << (cut ? "\"powerLossAfterBlock\": " + std::to_string(cut) : c.firmware) << "}}";
      ToolRun first =
          Tool("--board " + At("profile.json") + " --flash-image " + board + " update " + mode +
               capsule);
      EXPECT_EQ(first.exitCode, cut ? 128 + 9 : 1) << first.Both();
      if (!cut) {
        EXPECT_TRUE(Has(first.err, "Run the same update again")) << first.err;
      }
      // The rerun verifies the flash against the capsule as it ends.
      ToolRun again = Tool("--flash-image " + board + " update " + mode + capsule);
      EXPECT_EQ(again.exitCode, 0) << again.Both();
      EXPECT_TRUE(Has(again.out, "Verified: every area an update writes holds what")) << again.out;
      ExpectAttempts(Path(name), cut ? "interrupted" : "failed");
    }
  }
  // A cut after each block of a changed-blocks update: one block in every range it writes (the
  // last of each area and NVRAM half, the identity block's, the record store's).
  ToolRun counted = Tool("check --changed-blocks-only " + At("big.cap"));
  ASSERT_TRUE(Has(counted.out, "(at most 11 blocks to write)")) << counted.out;
  for (uint32_t n = 1; n <= 11; ++n) {
    SCOPED_TRACE(n);
    const std::string name = "cut" + std::to_string(n) + ".bin", board = At(name);
    std::ofstream(Path("profile.json")) << R"({"firmware": {"powerLossAfterBlock": )" << n << "}}";
    ToolRun cut = Tool("--board " + At("profile.json") + " --flash-image " + board + " update " +
                       At("big.cap"));
    EXPECT_EQ(cut.exitCode, 128 + 9) << cut.Both();
    ToolRun again = Tool("--flash-image " + board + " update " + At("big.cap"));
    EXPECT_EQ(again.exitCode, 0) << again.Both();
    EXPECT_TRUE(Has(again.out, "Verified: every area an update writes holds what")) << again.out;
    ExpectAttempts(Path(name), "interrupted");
  }
}

// Where the library would refuse the rerun, the advice after a failed write does not promise it:
// a partial update that clears the NVRAM area and fails the block holding its firmware volume's
// header leaves a flash the layout test refuses.
TEST_F(FlashAdmin, TheAdviceAfterAFailedWriteNamesTheRefusalARerunWouldMeet) {
  MakeCapsule("edited", 0xD90100, "edited");
  std::ofstream(Path("profile.json")) << R"({"firmware": {"failingWriteBlocks": ["0x500000"]}})";
  ToolRun failed = Tool("--board " + At("profile.json") + " --flash-image " + At("board.bin") +
                        " --flags 0x900 update --all-blocks " + At("edited.cap"));
  EXPECT_EQ(failed.exitCode, 1) << failed.Both();
  EXPECT_FALSE(Has(failed.err, "Run the same update again")) << failed.err;
  EXPECT_TRUE(Has(failed.err, "Running the same update again would not finish it: the library's "
                              "check of the capsule on this flash now answers 0x80000009 "
                              "TELM_RESULT_LAYOUT_MISMATCH"))
      << failed.err;
  ToolRun again =
      Tool("--flash-image " + At("board.bin") + " --flags 0x900 update --all-blocks " + At("edited.cap"));
  EXPECT_EQ(again.exitCode, 1) << again.Both();
  EXPECT_TRUE(Has(again.err, "0x80000009")) << again.err;
}

// A capsule whose header puts its image at another offset than 0x1000 is read at that offset by
// every command, as the library reads it.
TEST_F(FlashAdmin, EveryCommandReadsTheCapsulesImageAtItsHeadersOffset) {
  MakeCapsule("edited", 0xD90100, "x");
  std::vector<uint8_t> capsule = Read(Path("edited.cap"));
  std::vector<uint8_t> moved(capsule.begin(), capsule.begin() + 0x800);
  moved.insert(moved.end(), capsule.begin() + 0x1000, capsule.end());
  moved.resize(capsule.size(), 0);
  moved[0x1C] = 0x00;
  moved[0x1D] = 0x08;
  Write(Path("moved.cap"), moved);
  ToolRun check = Tool("check " + At("moved.cap"));
  EXPECT_EQ(check.exitCode, 0) << check.Both();
  EXPECT_FALSE(Has(check.err, "outside the areas")) << check.err;
  ToolRun update = Tool("--json --flash-image " + At("board.bin") + " update --verify " +
                        At("moved.cap"));
  EXPECT_EQ(update.exitCode, 0) << update.Both();
  nlohmann::json j = nlohmann::json::parse(update.out);
  EXPECT_EQ(j["verify"]["equal"], true);
  EXPECT_FALSE(j.contains("unwrittenChanges"));
  EXPECT_EQ(Tool("--flash-image " + At("board.bin") + " verify " + At("moved.cap")).exitCode, 0);
  std::ifstream history(Path("board.bin.history.jsonl"));
  const std::string entry((std::istreambuf_iterator<char>(history)), {});
  EXPECT_TRUE(Has(entry, "\"verified\":true")) << entry;
}

// A firmware after which the library would refuse every later update is refused before
// anything is written, naming why and the flag that installs it all the same.
TEST_F(FlashAdmin, AFirmwareThatWouldLockOutLaterUpdatesIsRefusedBeforeWriting) {
  MakeCapsule("default");
  struct Case {
    const char *what;
    uint32_t offset;
    std::string edit, reason, result;
  };
  const Case cases[] = {
      {"version byte 2", 0xF40000 + 0x0B, "\x02",
       "the capsule's identity block has version byte 2, above 1",
       "0x80000005 TELM_RESULT_IMAGE_OUTDATED"},
      {"another model", 0xF40000 + 0x0E, "KESTA-Q710R-LX-M3",
       "the capsule's identity block names model KESTA-Q710R-LX-M3, customer ZORV, project "
       "K3068, not this board's",
       "0x80000002 TELM_RESULT_WRONG_MODEL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("board.bin"));
    MakeCapsule("locking", c.offset, c.edit);
    ToolRun refused = Tool("--flash-image " + At("board.bin") + " update --all-blocks " + At("locking.cap"));
    EXPECT_EQ(refused.exitCode, 2) << refused.Both();
    EXPECT_TRUE(Has(refused.err, "update refused before writing: " + c.reason +
                                     "; once it is installed, the library refuses every later "
                                     "update, of this capsule or of the installed firmware's own "
                                     "image (" + c.result + "); --flags 0x8 "
                                     "(UPDATE_FLAG_NO_BOARD_CHECK) installs it all the same"))
        << refused.err;
    EXPECT_FALSE(fs::exists(Path("board.bin")));
    // A check writes nothing: it has the library's answer alone.
    EXPECT_NE(Tool("check " + At("locking.cap")).exitCode, 2);
  }
  // Installed all the same: every later update is refused, saying why and what gets round it.
  fs::remove(Path("board.bin"));
  MakeCapsule("locking", 0xF40000 + 0x0B, "\x02");
  ASSERT_EQ(Tool("--flags 0x8 --flash-image " + At("board.bin") + " update --all-blocks " + At("locking.cap"))
                .exitCode,
            0);
  ToolRun later = Tool("--flash-image " + At("board.bin") + " update --all-blocks --allow-older " +
                       At("default.cap"));
  EXPECT_EQ(later.exitCode, 1) << later.Both();
  EXPECT_TRUE(Has(later.err, "check failed: 0x80000005 TELM_RESULT_IMAGE_OUTDATED: Image outdated. "
                             "(the installed firmware's version byte is above 1, and the library "
                             "updates no firmware newer than it knows; --flags 0x8 "
                             "(UPDATE_FLAG_NO_BOARD_CHECK) gets round it)"))
      << later.err;
  EXPECT_EQ(Tool("--flags 0x8 --flash-image " + At("board.bin") + " update --all-blocks --allow-older " +
                 At("default.cap"))
                .exitCode,
            0);
}

// The firmware refuses a capsule for another board with "Security verification failed." alone;
// the tool names the board the capsule's identity block is for.
TEST_F(FlashAdmin, ACapsuleForAnotherBoardIsNamedByItsModel) {
  MakeCapsule("other", 0xF40000 + 0x0E, "KESTA-Q710R-LX-M3");
  ToolRun check = Tool("check " + At("other.cap"));
  EXPECT_EQ(check.exitCode, 1) << check.Both();
  EXPECT_TRUE(Has(check.err, "Security verification failed.\nthe capsule's identity block names "
                             "model KESTA-Q710R-LX-M3, customer ZORV, project K3068, not this "
                             "board's (KESTA-Q710R-LX-M2, customer ZORV)\n"))
      << check.err;
}

// A flash image reached by another name is the same board: through a symbolic link its
// history is the target's, and a file of two names (hard links) is written in place, keeping
// both, and locked as one file whichever name a run takes.
TEST_F(FlashAdmin, AFlashImageReachedByAnotherNameIsOneBoard) {
  MakeCapsule("edited", 0xD90100, "edited");
  MakeCapsule("other", 0xCC0100, "other");
  ASSERT_EQ(Tool("dump-image " + At("board.bin")).exitCode, 0);
  fs::create_symlink(Path("board.bin"), Path("link.bin"));
  ToolRun viaLink = Tool("--flash-image " + At("link.bin") + " update " + At("edited.cap"));
  EXPECT_EQ(viaLink.exitCode, 0) << viaLink.Both();
  EXPECT_TRUE(fs::is_symlink(Path("link.bin")));
  EXPECT_TRUE(fs::exists(Path("board.bin.history.jsonl")));
  EXPECT_FALSE(fs::exists(Path("link.bin.history.jsonl")));

  fs::create_hard_link(Path("board.bin"), Path("hard.bin"));
  ToolRun viaHard = Tool("--flash-image " + At("hard.bin") + " update " + At("other.cap"));
  EXPECT_EQ(viaHard.exitCode, 0) << viaHard.Both();
  EXPECT_TRUE(Has(viaHard.err, "the flash image " + Path("hard.bin").string() +
                                   " has other names (hard links): written in place"))
      << viaHard.err;
  EXPECT_EQ(fs::hard_link_count(Path("board.bin")), 2u);
  EXPECT_TRUE(fs::equivalent(Path("board.bin"), Path("hard.bin")));
  EXPECT_EQ(Tool("--flash-image " + At("board.bin") + " verify " + At("other.cap")).exitCode, 0);
  // A run holding the file through one name keeps out a run through the other.
  const int held = ::open(Path("board.bin").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ToolRun busy =
      Tool("--no-wait --flash-image " + At("hard.bin") + " update " + At("edited.cap"));
  ::close(held);
  EXPECT_EQ(busy.exitCode, 2) << busy.Both();
  EXPECT_TRUE(Has(busy.err, "is in use by another run (through another name of it)")) << busy.err;
}

TEST_F(FlashAdmin, AnUpdateCutOffByAPowerLossIsFinishedByRunningItAgain) {
  std::vector<uint8_t> image = sim::DefaultFlashImage();
  for (uint32_t last : {0xFFFFFFu, 0xEFFFFFu, 0x68FFFFu, 0xCBFFFFu}) image[last] ^= 0x5A;
  Write(Path("edited.bin"), image);
  ASSERT_EQ(Tool("make-capsule " + At("edited.bin") + " " + At("edited.cap")).exitCode, 0);
  ASSERT_EQ(Tool("--flash-image " + At("target.bin") + " update --all-blocks --verify " + At("edited.cap")).exitCode,
            0);
  const std::vector<uint8_t> target = Read(Path("target.bin"));
  // The first block, one in the middle of area 2, the last block of the NVRAM area, the last
  // block of the record store (of 256 + 368 + 256 + 96 + 1520 + 4 blocks).
  for (uint32_t n : {1u, 400u, 976u, 2500u}) {
    SCOPED_TRACE(n);
    const std::string board = "board" + std::to_string(n) + ".bin";
    std::ofstream(Path("cut.json")) << R"({"firmware": {"powerLossAfterBlock": )" << n << "}}";
    ToolRun cut = Tool("--board " + At("cut.json") + " --flash-image " + At(board) + " update --all-blocks " +
                       At("edited.cap"));
    // Killed, as by the power (the shell that ran it says 128 + SIGKILL).
    EXPECT_EQ(cut.exitCode, 128 + 9) << cut.Both();
    EXPECT_FALSE(Has(cut.out, "BIOS update successfully completed.")) << cut.out;
    ASSERT_TRUE(fs::exists(Path(board)));
    // The firmware's update marker stays set beside the flash image, as in the board's CMOS.
    EXPECT_EQ(Read(Path(board + ".cmos")).at(0x6E), 0x5A);
    if (n == 1) {
      ToolRun check = Tool("--flash-image " + At(board) + " check " + At("edited.cap"));
      EXPECT_TRUE(Has(check.err, "warning: an earlier update of this flash was interrupted"))
          << check.err;
    }
    // After the last block the flash is whole, though the tool never said so.
    const bool whole = n == 2500;
    EXPECT_EQ(Read(Path(board)) == target, whole);
    EXPECT_EQ(Tool("--flash-image " + At(board) + " verify " + At("edited.cap")).exitCode,
              whole ? 0 : 1);
    ToolRun again = Tool("--flash-image " + At(board) + " update --all-blocks --verify " + At("edited.cap"));
    EXPECT_EQ(again.exitCode, 0) << again.Both();
    EXPECT_TRUE(Read(Path(board)) == target);
    EXPECT_EQ(Read(Path(board + ".cmos")).at(0x6E), 0x00);
    // The rerun says what it found: how far the cut one got, as its entry last recorded it.
    char progress[64];
    std::snprintf(progress, sizeof progress, "; %u blocks written when it was last recorded\n",
                  n / 256 * 256);
    // Cut after its last block, with the marker cleared by the check of verify since, the
    // flash is as a kill after the update's end leaves it: the cut one ended, not interrupted.
    if (whole) {
      EXPECT_TRUE(Has(again.err, "warning: an earlier update of this flash ended, but its end "
                                 "was not recorded"))
          << again.err;
    } else {
      EXPECT_TRUE(Has(again.err, "warning: an earlier update of this flash was interrupted: started "))
          << again.err;
      EXPECT_TRUE(Has(again.err, "capsule " + Path("edited.cap").string() + ", flags 0x00000000" +
                                     progress))
          << again.err;
    }
    // Both attempts are in the history: the cut one as interrupted, and the one that finished it.
    ToolRun history = Tool("--json --flash-image " + At(board) + " history");
    const nlohmann::json entries = nlohmann::json::parse(history.out)["entries"];
    ASSERT_EQ(entries.size(), 2u) << history.out;
    EXPECT_EQ(entries[0]["outcome"], whole ? "ended" : "interrupted");
    EXPECT_EQ(entries[1]["outcome"], "success");
    if (!whole) {
      EXPECT_EQ(entries[1]["finishes"], entries[0]["id"]);
    }
    for (const nlohmann::json &entry : entries) {
      EXPECT_EQ(entry["capsule"], Path("edited.cap").string());
      EXPECT_EQ(entry["capsuleSha256"].get<std::string>().size(), 64u);
      EXPECT_EQ(entry["capsuleSha256"], entries[0]["capsuleSha256"]);
      EXPECT_EQ(entry["flashImage"], Path(board).string());
      EXPECT_EQ(entry["installedVersion"], 1);  // the rerun's too: it finishes the cut one
    }
    // A whole-area rerun writes the NVRAM area and the record store at least.
    EXPECT_FALSE(entries[1]["writtenRanges"].empty());
  }
  // A check writes nothing, so the cut never comes, though the check models two updates.
  ToolRun check = Tool("--board " + At("cut.json") + " check " + At("edited.cap"));
  EXPECT_EQ(check.exitCode, 0) << check.Both();
  EXPECT_TRUE(Has(check.out, "changed blocks only:")) << check.out;
  std::ofstream(Path("cut.json")) << R"({"firmware": {"powerLossAfterBlock": 0}})";
  EXPECT_EQ(Tool("--board " + At("cut.json") + " update --all-blocks " + At("edited.cap")).exitCode, 2);
}

}  // namespace
