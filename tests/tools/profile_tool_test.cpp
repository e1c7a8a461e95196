// brellis-host save, diff and apply, run as a user would: a profile round-trips through a fresh
// board, an apply of a dozen items reads back, a fault in the middle of one rolls every item
// back, and what the profile reader refuses.
#include <gtest/gtest.h>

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
    if (name == "Boot mode afer G3") item["value"] = 1;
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
  EXPECT_EQ(apply.out.find("1. Vexa Overclocking (09080000), with OPERATION_SAVE"), 0u)
      << apply.out;
  EXPECT_LT(apply.out.find("10. Boot mode afer G3"), apply.out.find("11. CPU Cache Ratio"));
  EXPECT_NE(apply.out.find("12. Global Core SVID Voltage (030D0012)"), std::string::npos);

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
  EXPECT_NE(apply.err.find("DRAM Voltage (03020019) failed: SetItem answered failed"),
            std::string::npos)
      << apply.err;
  EXPECT_NE(apply.err.find("rolling back 4 items, in reverse order:"), std::string::npos);
  EXPECT_NE(apply.err.find("Performance Core Ratio (03060013) back to core 0 x52"),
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
  EXPECT_EQ(document["rollback"].size(), 4u);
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
  EXPECT_NE(set.err.find("03020019 DRAM Voltage failed (\"03020019=1250mV\"): SetItem answered "
                         "failed"),
            std::string::npos)
      << set.err;
  EXPECT_NE(set.err.find("03060013 Performance Core Ratio back to core 0 x52"), std::string::npos);
  // The failing item is put back too; its regulator refuses that write as well, so the tool
  // cannot say it holds.
  EXPECT_NE(set.err.find("03020019 DRAM Voltage back to 1200 mV: DID NOT HOLD"), std::string::npos);
  EXPECT_NE(set.err.find("ROLLBACK INCOMPLETE"), std::string::npos);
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
}

}  // namespace
