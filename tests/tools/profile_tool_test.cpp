// brellis-host save, diff and apply, run as a user would: a profile round-trips through a fresh
// board, an apply of a dozen items reads back, a fault in the middle of one rolls every item
// back, and what the profile reader refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/tool_run.h"
#include "tests/tools/background_tool.h"
#include "tests/tools/tool_programs.h"

namespace {

using nlohmann::json;
using support::Board;
using support::Host;
using support::Quote;
using support::ToolRun;

void WriteFile(const std::filesystem::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

json Items(const json &profile) {
  json byName;
  for (const auto &item : profile["items"]) byName[item["name"].get<std::string>()] = item;
  return byName;
}

// A dozen items across the groups, in their own terms where they have them: overclocking mode,
// the staged per-core ratios, the AVX offset, a regulator rail, a fan mode, a power option,
// the load-line level, the boot options, the ring ratio and a voltage sub-item list.
json Edited(json profile) {
  for (auto &item : profile["items"]) {
    const std::string name = item["name"];
    if (name == "Vexa Overclocking") item["value"] = "Manual";
    if (name == "Performance Core Ratio")
      for (auto &core : item["cores"]) core["value"] = "x48";
    if (name == "Efficient Core Ratio") item["cores"][3]["value"] = "x40";
    if (name == "AVX Offset") item["value"] = 3;
    if (name == "DRAM Voltage") item["value"] = "1250mV";
    if (name == "CPU Fan") item["value"] = "on";
    if (name == "Intel(R) SpeedStep(tm)") item["value"] = 0;
    if (name == "CPU Load-line Calibration") item["value"] = "Level 5";
    if (name == "Fast Boot") item["value"] = "Auto";
    // A raw number replaces the value's meaning, which would otherwise disagree with it.
    if (name == "Boot mode afer G3") item["value"] = 1, item.erase("meaning");
    if (name == "CPU Cache Ratio") item["value"] = "x45";
    if (name == "Global Core SVID Voltage")
      for (auto &sub : item["subItems"])
        if (sub["name"] == "offset") sub["value"] = "-75mV";
  }
  return profile;
}

class Profiles : public ::testing::Test {
 protected:
  std::string At(const std::string &name) const { return scratch_.At(name); }
  std::filesystem::path PathOf(const std::string &name) const { return scratch_.Path() / name; }
  json Save(const std::string &options, const std::string &name) {
    ToolRun run = Host(options + "save " + At(name));
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    return json::parse(support::ReadWholeFile(PathOf(name)));
  }
  // The default board's profile with the dozen edits, as a file.
  std::string EditedProfile() {
    WriteFile(PathOf("edited.json"), Edited(Save("", "default.json")).dump(2));
    return At("edited.json");
  }
  support::ScratchDirectory scratch_;
};

TEST_F(Profiles, ADozenItemsApplyReadBackAndSurviveIntoTheNextRun) {
  const std::string state = "--board-state " + At("state.json") + " ";
  ToolRun dry = Host(state + "apply --dry-run " + EditedProfile());
  EXPECT_EQ(dry.exitCode, 0) << dry.Both();
  EXPECT_FALSE(std::filesystem::exists(PathOf("state.json")) &&
               Host(state + "diff " + At("edited.json")).exitCode == 0)
      << "a dry run writes nothing";

  ToolRun apply = Host(state + "apply " + At("edited.json"));
  ASSERT_EQ(apply.exitCode, 0) << apply.Both();
  EXPECT_NE(apply.out.find("12 items changed as one transaction, each read back"),
            std::string::npos)
      << apply.out;
  // Selectors first; the two items whose write leaves something no rollback undoes last.
  EXPECT_EQ(apply.out.find("1. 09080000 Vexa Overclocking, with OPERATION_SAVE"), 0u)
      << apply.out;
  EXPECT_LT(apply.out.find("10. 10080004 Boot mode afer G3"),
            apply.out.find("11. 030600FD CPU Cache Ratio"));
  EXPECT_NE(apply.out.find("12. 030D0012 Global Core SVID Voltage"), std::string::npos);

  ToolRun diff = Host(state + "diff " + At("edited.json"));
  EXPECT_EQ(diff.exitCode, 0) << diff.Both();
  EXPECT_EQ(diff.out, "");
  const json now = Items(Save(state, "after.json"));
  EXPECT_EQ(now["Fast Boot"]["meaning"], "Auto");
  EXPECT_EQ(now["Performance Core Ratio"]["cores"][7]["meaning"], "x48");
  EXPECT_EQ(now["Efficient Core Ratio"]["cores"][3]["meaning"], "x40");
  EXPECT_EQ(now["Efficient Core Ratio"]["cores"][2]["meaning"], "x42");
  EXPECT_EQ(now["Global Core SVID Voltage"]["subItems"][0]["meaning"], "-75 mV");
  EXPECT_EQ(now["DRAM Voltage"]["meaning"], "1250 mV");
  EXPECT_EQ(now["CPU Fan"]["meaning"], "on");
}

TEST_F(Profiles, SaveApplyOnAFreshBoardSaveGivesTheSameFile) {
  ASSERT_EQ(Host("--board-state " + At("a.json") + " apply " + EditedProfile()).exitCode, 0);
  json first = Save("--board-state " + At("a.json") + " ", "first.json");
  ToolRun apply = Host("--board-state " + At("b.json") + " apply " + At("first.json"));
  ASSERT_EQ(apply.exitCode, 0) << apply.Both();
  json second = Save("--board-state " + At("b.json") + " ", "second.json");
  first.erase("saved");
  second.erase("saved");
  EXPECT_EQ(first.dump(2), second.dump(2));
}

TEST_F(Profiles, DiffAgainstTheSameBoardIsEmpty) {
  Save("", "p.json");
  ToolRun diff = Host("diff " + At("p.json"));
  EXPECT_EQ(diff.exitCode, 0) << diff.Both();
  EXPECT_EQ(diff.out, "");
  ToolRun json = Host("--json diff " + At("p.json"));
  EXPECT_EQ(json::parse(json.out)["differences"], json::array());

  ToolRun edited = Host("diff " + EditedProfile());
  EXPECT_EQ(edited.exitCode, 1);
  EXPECT_NE(edited.out.find("Fast Boot: Disabled \u2192 Auto\n"), std::string::npos) << edited.out;
  EXPECT_NE(edited.out.find("Global Core SVID Voltage offset: +0 mV \u2192 -75 mV\n"),
            std::string::npos);
  EXPECT_NE(edited.out.find("Performance Core Ratio core 0: x52 \u2192 x48\n"), std::string::npos);
  EXPECT_NE(edited.out.find("DRAM Voltage: 1200 mV \u2192 1250 mV\n"), std::string::npos);
}

// The board's second regulator does not take writes of the DRAM rail, the middle write of the
// dozen: everything written before it is put back, and the state file (the firmware variables
// and every device's registers) is byte for byte what it was.
TEST_F(Profiles, AFaultInTheMiddleWriteRollsEverythingBack) {
  const std::string board =
      Board("refused-dram-voltage.json") + " --board-state " + At("s.json") + " ";
  const std::string profile = EditedProfile();
  ASSERT_EQ(Host(board + "list --no-values").exitCode, 0);
  const std::string before = support::ReadWholeFile(PathOf("s.json"));

  ToolRun apply = Host(board + "apply " + profile);
  EXPECT_EQ(apply.exitCode, 1) << apply.Both();
  EXPECT_NE(apply.err.find("brellis-host: 03020019 DRAM Voltage failed: SetItem answered failed"),
            std::string::npos)
      << apply.err;
  // The failing item is put back too, first.
  EXPECT_NE(apply.err.find("rolling back 5 items, in reverse order:\n  03020019 DRAM Voltage"),
            std::string::npos);
  EXPECT_NE(apply.err.find("03060013 Performance Core Ratio back to core 0 x52"),
            std::string::npos);
  EXPECT_NE(apply.err.find("rollback held"), std::string::npos) << apply.err;
  EXPECT_EQ(support::ReadWholeFile(PathOf("s.json")), before);
  EXPECT_EQ(Host(board + "diff " + At("default.json")).exitCode, 0);

  ToolRun json = Host(board + "--json apply " + profile);
  EXPECT_EQ(json.exitCode, 1);
  const auto document = json::parse(json.out);
  EXPECT_EQ(document["applied"], false);
  EXPECT_EQ(document["failed"]["id"], "0x03020019");
  EXPECT_EQ(document["rollbackHeld"], true);
  EXPECT_EQ(document["rollback"].size(), 5u);
}

// A rollback puts back the failing item too, and says it held only when the board's whole state
// (device registers included) is byte for byte what it was; otherwise it names what differs.
TEST_F(Profiles, ARollbackHoldsOnlyWhenTheBoardIsAsBefore) {
  struct Case {
    const char *what;
    const char *board;    // the board profile
    const char *prepare;  // run first on the default board, keeping its state (else nothing is)
    const char *command;  // "apply" edits the saved profile's item to `value`
    const char *item, *value;
    bool held;
    const char *said;  // a line of the rollback
  };
  const Case cases[] = {
      {"a rail whose first offset register is refused, the extension bit already set",
       R"({"regulator":{"refusedCpuWrites":["0x07"]}})", "set 03020027=+0mV --apply", "apply",
       "Actual VRM Core Voltage", "-75mV", true,
       "03020027 Actual VRM Core Voltage back to +0 mV: reads as before, but its write-back "
       "failed"},
      {"the same from the default board, whose extension bit no offset-mode write clears",
       R"({"regulator":{"refusedCpuWrites":["0x07"]}})", nullptr, "apply",
       "Actual VRM Core Voltage", "-75mV", false,
       "still changed on the board: regulators.cpu[0x1E]: 0x00 before, 0x20 now"},
      {"a fixed rail's extension registers, one refused",
       R"({"regulator":{"cpuRegisters":{"0x1D":"0x40"},"refusedCpuWrites":["0x09"]}})", nullptr,
       "set 03020027=1600mV --apply", nullptr, nullptr, false,
       "still changed on the board: regulators.cpu[0x07]: 0x00 before, 0x10 now"},
      {"both load-line bytes, the first refused", R"({"regulator":{"refusedCpuWrites":["0x0D"]}})",
       nullptr, "apply", "CPU Load-line Calibration", "Level 5", true,
       "0E080020 CPU Load-line Calibration back to Level 3: reads as before"},
      {"per-core ratios whose register is refused, after the mailbox took the highest",
       R"({"processor":{"refusedMsrWrites":["0x1AD"]}})", nullptr, "apply",
       "Performance Core Ratio", "x48", true,
       "03060013 Performance Core Ratio back to core 0 x52, core 1 x52, core 2 x51"},
      {"a rail's stored copy, which no GetItem reads",
       R"({"regulator":{"refusedSecondWrites":["0x03"]}})", nullptr,
       "set 03020019=1250mV --save --apply", nullptr, nullptr, false,
       "still changed on the board: variables[6].data[0x18E]: 0x00 before, 0x29 now"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(PathOf("s.json"));
    WriteFile(PathOf("b.json"), c.board);
    const std::string board = "--board " + At("b.json") + " --board-state " + At("s.json") + " ";
    // Prepared on a healthy board; the faulty profile then starts from the state it left.
    const std::string state = "--board-state " + At("s.json") + " ";
    ASSERT_EQ(Host(c.prepare ? state + c.prepare : board + "list --no-values").exitCode, 0);
    std::string command = c.command;
    if (command == "apply") {
      json profile = Save(board, "p.json");
      for (auto &item : profile["items"]) {
        if (item["name"] != c.item) continue;
        if (!item.contains("cores")) item["value"] = c.value;
        else
          for (auto &core : item["cores"]) core["value"] = c.value;
      }
      WriteFile(PathOf("p.json"), profile.dump(2));
      command = "apply " + At("p.json");
    }
    const std::string before = support::ReadWholeFile(PathOf("s.json"));
    ToolRun run = Host(board + command);
    EXPECT_EQ(run.exitCode, 1) << run.Both();
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("rollback held") != std::string::npos, c.held) << run.err;
    EXPECT_EQ(run.err.find("ROLLBACK INCOMPLETE") != std::string::npos, !c.held) << run.err;
    if (c.held) {
      EXPECT_EQ(support::ReadWholeFile(PathOf("s.json")), before);
    }
  }
}

// A profile goes to a pipe as it is written, and comes from a pipe, standard input or "-".
TEST_F(Profiles, ProfilesGoToAndComeFromPipes) {
  ToolRun saved = Host("save /dev/stdout");  // the test reads standard output from a pipe
  ASSERT_EQ(saved.exitCode, 0) << saved.Both();
  const std::string text = saved.out;  // the summary goes to standard error
  EXPECT_EQ(json::parse(text)["format"], "brellis-settings-profile");
  EXPECT_NE(saved.err.find("saved "), std::string::npos) << saved.err;
  WriteFile(PathOf("p.json"), text);
  ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
  // A child process writes the pipe, which opens once the tool opens it to read.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    std::ofstream(PathOf("fifo"), std::ios::binary) << text;
    ::_exit(0);
  }
  ToolRun fromFifo = Host("diff " + At("fifo"));
  ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(fromFifo.exitCode, 0) << fromFifo.Both();
  for (const std::string &arguments :
       {"diff - < " + At("p.json"), "diff /dev/stdin < " + At("p.json"),
        "apply --dry-run - < " + At("p.json")}) {
    SCOPED_TRACE(arguments);
    ToolRun run = Host(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.Both();
  }
}

// A profile is applied by what its values mean: a raw value that means something else on this
// board is read by its meaning where the item holds that exactly, refused where it does not, and
// a hand edit of a meaning that disagrees with its value is refused, never ignored.
TEST_F(Profiles, AProfileIsAppliedByWhatItsValuesMean) {
  const std::string second = Board("second-regulator.json") + " --board-state " + At("s2.json") + " ";
  ASSERT_EQ(Host(second + "set 03020027=1300mV --apply").exitCode, 0);
  ASSERT_EQ(Host(second + "save " + At("psr.json")).exitCode, 0);
  const json good = Save("", "good.json");
  auto edited = [&](const char *name, const char *meaning, const char *ranges) {
    json p = good;
    for (auto &item : p["items"])
      if (item["name"] == name) item["meaning"] = meaning;
    if (ranges) p["board"]["itemRanges"] = ranges;
    return p.dump(2);
  };
  struct Case {
    std::string name, content;
    int exitCode;
    const char *said;
  };
  const Case cases[] = {
      {"psr", support::ReadWholeFile(PathOf("psr.json")), 2,
       "03020027 Actual VRM Core Voltage: the profile's value 140 meant 1300 mV on the board it "
       "was saved on, and +65 mV here; this board's item cannot hold 1300 mV"},
      {"edited-voltage", edited("DRAM Voltage", "1350 mV", nullptr), 2,
       ".meaning: \"1350 mV\" is not what \"value\" 40 means (1200 mV); the value is what is "
       "applied: edit \"value\""},
      {"edited-option", edited("Fast Boot", "Auto", nullptr), 2,
       ".meaning: \"Auto\" is not what \"value\" 0 means (Disabled)"},
      // Saved where the items read values otherwise: 1250 mV is 50 here.
      {"other-ranges", edited("DRAM Voltage", "1250 mV", "0x0000000000000000"), 1,
       "read by its meaning: 03020019 DRAM Voltage: 1250 mV is 50 on this board"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(PathOf(c.name + ".json"), c.content);
    ToolRun diff = Host("--board-state " + At("s.json") + " diff " + At(c.name + ".json"));
    EXPECT_EQ(diff.exitCode, c.exitCode) << diff.Both();
    EXPECT_NE(diff.err.find(c.said), std::string::npos) << diff.err;
    if (c.exitCode == 1) {
      EXPECT_EQ(diff.out, "DRAM Voltage: 1200 mV \u2192 1250 mV\n");
    }
    ToolRun apply = Host("--board-state " + At("s.json") + " apply " + At(c.name + ".json"));
    EXPECT_EQ(apply.exitCode, c.exitCode == 2 ? 2 : 0) << apply.Both();
    EXPECT_NE(apply.err.find(c.said), std::string::npos) << apply.err;
  }
}

// A profile's comments (its own and its items') are taken by diff and apply and kept by a save
// over it.
TEST_F(Profiles, CommentsAreKeptBySave) {
  json profile = Save("", "p.json");
  profile["comment"] = "the office setup";
  for (auto &item : profile["items"])
    if (item["name"] == "DRAM Voltage") item["comment"] = "stable at 1200 mV";
  WriteFile(PathOf("p.json"), profile.dump(2));
  EXPECT_EQ(Host("diff " + At("p.json")).exitCode, 0);
  EXPECT_EQ(Host("apply " + At("p.json")).exitCode, 0);
  const json saved = Save("", "p.json");
  EXPECT_EQ(saved["comment"], "the office setup");
  EXPECT_EQ(Items(saved)["DRAM Voltage"]["comment"], "stable at 1200 mV");
}

// Before an apply or a set of several pairs writes, the settings it changes are kept, as they
// were, in a profile beside the board state that one apply puts back.
TEST_F(Profiles, WritesKeepWhatTheyChangeInABackupProfile) {
  const std::string state = "--board-state " + At("s.json") + " ";
  const json before = Save("", "default.json");
  for (const std::string &command :
       {"apply " + EditedProfile(), std::string("set 03020019=1250mV 0E080020=\"Level 5\" --apply")}) {
    SCOPED_TRACE(command);
    std::filesystem::remove(PathOf("s.json"));
    ToolRun run = Host(state + command);
    ASSERT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_NE(run.err.find("are in " + PathOf("s.backup.json").string() + " (apply it to go back)"),
              std::string::npos)
        << run.err;
    const json backup = json::parse(support::ReadWholeFile(PathOf("s.backup.json")));
    EXPECT_EQ(Items(backup)["DRAM Voltage"]["meaning"], "1200 mV");
    EXPECT_LT(backup["items"].size(), before["items"].size()) << "only what the run changes";
    ASSERT_EQ(Host(state + "apply " + At("s.backup.json")).exitCode, 0);
    EXPECT_EQ(Host(state + "diff " + At("default.json")).exitCode, 0) << "back as it was";
  }
}

// Some settings saved (by id or group) and applied alone; two profiles compared without a board.
TEST_F(Profiles, PartialProfilesAndTwoFilesCompared) {
  const std::string state = "--board-state " + At("s.json") + " ";
  ToolRun part = Host("save --items 0E,03020019 " + At("part.json"));
  ASSERT_EQ(part.exitCode, 0) << part.Both();
  const json saved = json::parse(support::ReadWholeFile(PathOf("part.json")));
  ASSERT_EQ(saved["items"].size(), 3u) << saved.dump();
  EXPECT_EQ(Host("save --items 77 " + At("none.json")).exitCode, 2);
  Save("", "a.json");
  ASSERT_EQ(Host(state + "set 03020019=1250mV 0E080020=1 --apply --backup " + At("bk.json")).exitCode,
            0);
  EXPECT_TRUE(std::filesystem::exists(PathOf("bk.json")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("s.backup.json"))) << "--backup says where";
  Save(state, "b.json");
  ToolRun two = Host("diff " + At("a.json") + " " + At("b.json"));
  EXPECT_EQ(two.exitCode, 1) << two.Both();
  EXPECT_EQ(two.out,
            "DRAM Voltage: 1200 mV \u2192 1250 mV\nCPU Load-line Calibration: Level 3 \u2192 "
            "Level 2\n");
  EXPECT_EQ(Host("diff " + At("a.json") + " " + At("a.json")).exitCode, 0);
  // The partial profile puts back only its own items.
  ToolRun apply = Host(state + "apply " + At("part.json"));
  EXPECT_EQ(apply.exitCode, 0) << apply.Both();
  EXPECT_NE(apply.out.find("2 items changed as one transaction"), std::string::npos) << apply.out;
  EXPECT_EQ(Host(state + "diff " + At("a.json")).exitCode, 0);
}

TEST_F(Profiles, AProfileOfAnotherBoardIsRefusedUnlessForced) {
  Save("", "p.json");
  const std::string other =
      Board("no-efficient-cores.json") + " --board-state " + At("s.json") + " ";
  ToolRun refused = Host(other + "apply " + At("p.json"));
  EXPECT_EQ(refused.exitCode, 2) << refused.Both();
  EXPECT_NE(refused.err.find("is of another board: board.efficientCores is \"8\" in the profile "
                             "but \"0\" on this board; --force-board applies it all the same"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(PathOf("s.json"))) << "nothing was written";
  EXPECT_EQ(Host(other + "diff " + At("p.json")).exitCode, 2);

  // A profile saved there is that board's (its efficient-core ratio has no cores).
  Save(other, "other.json");
  EXPECT_EQ(Host(other + "diff " + At("other.json")).exitCode, 0);

  ToolRun forced = Host(other + "--force-board apply " + At("p.json"));
  EXPECT_EQ(forced.exitCode, 0) << forced.Both();
  EXPECT_NE(forced.out.find("not on this board, skipped: 030D0026 CPU L2 Voltage"),
            std::string::npos)
      << forced.out;
}

// Whatever the reader cannot take: exit 2, the file, the JSON path and what belongs there, and
// nothing reaches the board.
TEST_F(Profiles, BadProfilesAreRefusedWithTheirPlace) {
  const json good = Save("", "good.json");
  auto with = [&](auto change) {
    json p = good;
    change(p);
    return p.dump(2);
  };
  const std::string text = good.dump(2);
  size_t fastBoot = 0;
  while (good["items"][fastBoot]["name"] != "Fast Boot") ++fastBoot;
  const std::string fastBootAt = "items[" + std::to_string(fastBoot) + "]";
  const std::string end = "items[" + std::to_string(good["items"].size()) + "]";
  auto at = [&](const char *name) {
    size_t i = 0;
    while (good["items"][i]["name"] != name) ++i;
    return "items[" + std::to_string(i) + "]";
  };
  // A key given twice, which a JSON parser takes as its last value.
  std::string twiceKey = text;
  const std::string dram = "\"name\": \"DRAM Voltage\",";
  twiceKey.replace(twiceKey.find(dram), dram.size(), dram + " \"value\": 60,");
  struct Case {
    std::string name, content, message;
  };
  const Case cases[] = {
      {"not-json", "{\"format\": ", "not JSON at line 1, column 12"},
      {"truncated", text.substr(0, text.size() / 2), "not JSON at line"},
      {"overflow", "{\"version\": 1e99999}", "not JSON at line 1, column 13 (a number too large to hold"},
      {"format", with([](json &p) { p["format"] = "board-state"; }),
       "format: expected \"brellis-settings-profile\", not \"board-state\""},
      {"missing", with([](json &p) { p["board"].erase("itemSet"); }),
       "board.itemSet: missing; expected the fingerprint of the registered items"},
      {"version", with([](json &p) { p["version"] = 2; }), "version: expected 1"},
      {"unknown", with([](json &p) { p["items"][3]["colour"] = 1; }),
       "unknown field \"items[3].colour\""},
      {"type", with([](json &p) { p["items"][4]["value"] = true; }),
       "items[4].value: expected a whole number from 0 to 4294967295 or the value in the item's "
       "terms"},
      {"id", with([](json &p) { p["items"][4]["id"] = "0x12345678"; }),
       "items[4].id: item 12345678 is not registered on this board"},
      {"range", with([](json &p) { p["items"][4]["value"] = 31; }), "items[4].value: "},
      {"option", with([&](json &p) { p["items"][fastBoot]["value"] = "Sometimes"; }),
       fastBootAt + ".value: \"Sometimes\" is not an option of this item (\"Disabled\", \"Auto\""},
      {"twice", with([](json &p) { p["items"].push_back(p["items"][0]); }),
       end + ".id: item \"0x03010060\" is given twice"},
      {"not-saved", with([](json &p) { p["items"][0]["id"] = "0x11060007"; }),
       "items[0].id: 11060007 Watch Dog Timer is not a setting a profile applies"},
      {"key-twice", twiceKey,
       at("DRAM Voltage") + ".value: given twice in one object; give each key once"},
      {"name", with([](json &p) { p["items"][4]["name"] = "CPU Fan"; }),
       "items[4].name: \"CPU Fan\" is not the name of item " +
           good["items"][4]["id"].get<std::string>().substr(2) + " " +
           good["items"][4]["name"].get<std::string>() + "; edit id or name"},
      {"sub-item-name",
       with([](json &p) {
         for (auto &item : p["items"])
           if (item["name"] == "Global Core SVID Voltage") item["subItems"][0]["name"] = "target";
       }),
       at("Global Core SVID Voltage") +
           ".subItems[0].name: \"target\" is not the name of sub-item 0 (\"offset\")"},
      {"board-name", with([](json &p) { p["board"].erase("name"); }), "board.name: missing"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(PathOf(c.name + ".json"), c.content);
    for (const char *command : {"apply ", "diff "}) {
      ToolRun run = Host("--board-state " + At("s.json") + " " + command + At(c.name + ".json"));
      EXPECT_EQ(run.exitCode, 2) << run.Both();
      EXPECT_NE(run.err.find(PathOf(c.name + ".json").string()), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(PathOf("s.json"))) << "nothing reached the board";

  WriteFile(PathOf("big.json"), text);
  std::filesystem::resize_file(PathOf("big.json"), (16u << 20) + 1);
  ToolRun big = Host("apply " + At("big.json"));
  EXPECT_EQ(big.exitCode, 2);
  EXPECT_NE(big.err.find("more than the 16 MiB a profile may have"), std::string::npos) << big.err;
}

// set with ID=VALUE pairs: sent in the order given as one transaction, values in the items'
// terms; a staged ratio set from the command line holds in the next run.
TEST_F(Profiles, SetPairsStageARatioAndTakeValuesInTheItemsTerms) {
  const std::string state = "--board-state " + At("s.json") + " ";
  ToolRun set = Host(state +
                     "set 030600F0=0 03060013=x48 030600F0=255 03060013=x48 "
                     "030D0012.offset=-75mV 10080003=Auto 04070010=on --save --apply");
  ASSERT_EQ(set.exitCode, 0) << set.Both();
  EXPECT_NE(set.out.find("7 pairs set as one transaction"), std::string::npos) << set.out;
  const json now = Items(Save(state, "p.json"));
  EXPECT_EQ(now["Performance Core Ratio"]["cores"][0]["meaning"], "x48");
  EXPECT_EQ(now["Performance Core Ratio"]["cores"][1]["meaning"], "x52");
  EXPECT_EQ(now["Global Core SVID Voltage"]["subItems"][0]["meaning"], "-75 mV");
  EXPECT_EQ(now["Fast Boot"]["meaning"], "Auto");
  EXPECT_EQ(now["CPU Fan"]["meaning"], "on");

  ToolRun sub = Host(state + "set 030D0012 offset=-50mV --apply");
  EXPECT_EQ(sub.exitCode, 0) << sub.Both();
  EXPECT_EQ(Items(Save(state, "p.json"))["Global Core SVID Voltage"]["subItems"][0]["meaning"],
            "-50 mV");

  ToolRun one = Host(state + "set 03020019 1250mV --apply");
  EXPECT_EQ(one.exitCode, 0) << one.Both();
  EXPECT_NE(one.out.find("value 50 1250 mV"), std::string::npos) << one.out;

  struct Case {
    const char *pairs, *message;
  };
  const Case refused[] = {
      {"10080003=Sometimes --save", "\"Sometimes\" is not an option of this item"},
      {"03020019=1253mV --apply", "1253mV is not on the item's scale"},
      {"03060013=x99 --apply", "x99 is not on the item's scale (ratios x36 to x83)"},
      {"030D0012=1 --apply", "a sub-item list takes ID.SUB=VALUE"},
      {"10080003.offset=1 --save", "only a sub-item list takes ID.SUB=VALUE"},
      {"12345678=1 --save", "no registered item 12345678"},
      {"10080003=1 --json", "neither --save nor --apply"},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.pairs);
    const std::string before = support::ReadWholeFile(PathOf("s.json"));
    ToolRun run = Host(state + "set " + c.pairs);
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(support::ReadWholeFile(PathOf("s.json")), before) << "nothing was sent";
  }
}

TEST_F(Profiles, SetPairsRollBackWhenOneFails) {
  const std::string board =
      Board("refused-dram-voltage.json") + " --board-state " + At("s.json") + " ";
  ASSERT_EQ(Host(board + "list --no-values").exitCode, 0);
  const std::string before = support::ReadWholeFile(PathOf("s.json"));
  ToolRun set = Host(board +
                     "set 030600F0=0 03060013=x48 030600F0=255 03060013=x48 "
                     "03020019=1250mV 0E080020=\"Level 5\" --apply");
  EXPECT_EQ(set.exitCode, 1) << set.Both();
  EXPECT_NE(set.err.find("brellis-host: 03020019 DRAM Voltage failed (\"03020019=1250mV\"): "
                         "SetItem answered failed"),
            std::string::npos)
      << set.err;
  EXPECT_NE(set.err.find("03060013 Performance Core Ratio back to core 0 x52"), std::string::npos);
  // The failing item is put back too; its regulator refuses that write as well, but the board
  // is as it was, which the simulated board shows whole.
  EXPECT_NE(set.err.find("03020019 DRAM Voltage back to 1200 mV: reads as before, but its "
                         "write-back failed (SetItem answered failed)"),
            std::string::npos)
      << set.err;
  EXPECT_NE(set.err.find("rollback held"), std::string::npos);
  EXPECT_EQ(set.out.find("0E080020"), std::string::npos) << "nothing after the failure is sent";
  EXPECT_EQ(support::ReadWholeFile(PathOf("s.json")), before);

  // A rail set with --save too: its rollback says in JSON, as in text, that the stored copy no
  // GetItem reads holds the old value only as the item stores it.
  ToolRun saved = Host(board + "--json set 03020019=1250mV --save --apply");
  EXPECT_EQ(saved.exitCode, 1) << saved.Both();
  const auto rollback = json::parse(saved.out)["rollback"];
  ASSERT_EQ(rollback.size(), 1u) << saved.out;
  EXPECT_NE(rollback[0].value("unread", "").find("what OPERATION_SAVE stored"), std::string::npos)
      << saved.out;

  // Staged ratios written with all cores selected are read back core by core: a register that
  // refused them fails the pair, which is rolled back.
  WriteFile(PathOf("msr.json"), R"({"processor":{"refusedMsrWrites":["0x650"]}})");
  const std::string refusing = "--board " + At("msr.json") + " --board-state " + At("m.json") + " ";
  ASSERT_EQ(Host(refusing + "list --no-values").exitCode, 0);
  const std::string fresh = support::ReadWholeFile(PathOf("m.json"));
  ToolRun ratios = Host(refusing + "set 030600F5=0 03060015=x40 030600F5=255 03060015=x40 --apply");
  EXPECT_EQ(ratios.exitCode, 1) << ratios.Both();
  EXPECT_NE(ratios.err.find("brellis-host: 03060015 Efficient Core Ratio failed (\"03060015=x40\"): "
                            "core 0 reads back x42, not the x40 staged for it"),
            std::string::npos)
      << ratios.err;
  EXPECT_NE(ratios.err.find("rollback held"), std::string::npos) << ratios.err;
  EXPECT_EQ(support::ReadWholeFile(PathOf("m.json")), fresh);

  // Off the simulated board (a replay here, the linux driver alike) the state cannot be read
  // whole: a write-back that failed leaves the rollback not known to hold, never "held".
  const std::string pair = "set 03020019=1250mV --apply";
  ASSERT_EQ(Host(Board("refused-dram-voltage.json") + " --record " + At("r.jsonl") + " " + pair)
                .exitCode,
            1);
  for (const char *asJson : {"", "--json "}) {
    ToolRun replayed = Host("--driver replay:" + At("r.jsonl") + " " + asJson + pair);
    EXPECT_EQ(replayed.exitCode, 1) << replayed.Both();
    const std::string unseen =
        "03020019 DRAM Voltage: its write-back failed (this board's state cannot be read whole "
        "to see)";
    if (*asJson) {
      const json document = json::parse(replayed.out);
      EXPECT_EQ(document["notKnownToBeBack"], unseen) << replayed.out;
      EXPECT_EQ(document["rollbackHeld"], false) << replayed.out;
    } else {
      EXPECT_NE(replayed.err.find("  not known to be back: " + unseen + "\n"), std::string::npos)
          << replayed.err;
      EXPECT_NE(replayed.err.find("ROLLBACK INCOMPLETE"), std::string::npos) << replayed.err;
      EXPECT_EQ(replayed.err.find("held:"), std::string::npos) << replayed.err;
    }
  }
}

}  // namespace
