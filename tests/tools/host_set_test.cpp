// brellis-host set, run as a user would: what it refuses to send, and what it says when the
// item's read-back is not what was set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/tool_run.h"
#include "tests/tools/background_tool.h"
#include "tests/tools/tool_programs.h"

namespace {

using support::Host;
using support::Quote;
using support::ToolRun;

// Values an item cannot hold are refused naming what it takes, before the item is sent
// anything; --force sends a value outside the item's described range, never one it would cut.
TEST(BrellisHostSet, RefusesValuesTheItemCannotHold) {
  struct Case {
    const char *arguments, *message;
    bool forceable;
  };
  const Case cases[] = {
      {"set 11060007 300 --apply",
       "300 is not a value this item can hold: 0..255 (1-255 arms the watchdog with that count, 0 "
       "disarms it); it would keep only the low byte, 44",
       false},
      {"set 11060007 256 --apply --force", "256 is not a value this item can hold: 0..255", false},
      {"set 0B070060 257 --save", "the item's home is one byte of a setup variable", false},
      {"set 0B060001 0x100 --save --force", "256 is not a value this item can hold", false},
      {"set 10070002 0 --apply", "so 0 would not cancel it", false},
      {"set 030600F0 9 --apply", "core 9 is not on this board: 0..7, or 255 for all cores", true},
      {"set 09080000 2 --save", "position 2 has no option in this item", true},
      {"set 10080003 2 --save", "2 is not an option of this item (0..1)", true},
      // Ranges in the items' own terms, never the raw 24-bit quantities.
      {"set 03020019 161 --apply",
       "position 161 is beyond the item's 161 positions: 0..160 (1000 mV..1800 mV)", true},
      {"set 03020027 300 --apply",
       "position 300 is beyond the item's 255 positions: 0..254 (-635 mV..+635 mV)", true},
      {"set 03020019 1805mV --apply",
       "1805mV is outside the item's range (1000 mV to 1800 mV in steps of 5 mV)", false},
      {"set 03020027 -640mV --apply",
       "-640mV is outside the item's range (-635 mV to +635 mV in steps of 5 mV)", false},
      {"set 03020019 1802mV --apply",
       "1802mV is not on the item's scale (from 1000 mV in steps of 5 mV)", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = Host(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_EQ(run.out, "") << "nothing was sent to the item";
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("--force sends it all the same") != std::string::npos, c.forceable)
        << run.err;
  }
  // The ends of what they hold go through, all cores included.
  for (const char *arguments :
       {"set 11060007 255 --apply", "set 11060007 0 --apply", "set 030600F0 255 --apply",
        "set 0B060001 255 --save", "set 10070002 1 --apply"}) {
    SCOPED_TRACE(arguments);
    ToolRun run = Host(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.Both();
  }
}

// After a set that the item answered as done, its read-back decides: what was set, something
// the item explains (said, with what to do instead), or a difference (said on one line, exit 1).
TEST(BrellisHostSet, ReadBackThatDiffersIsSaidOnOneLine) {
  const std::string secondRegulator = "--board " + Quote(BOARDS_DIR "/second-regulator.json") + " ";
  struct Case {
    std::string arguments;
    int exitCode;
    const char *outcome, *line;  // line: empty when the read-back is what was set
  };
  const Case cases[] = {
      {"set 10080003 1 --save", 0, "as-set", ""},
      {"set 0B060055 5 --apply", 0, "as-set", ""},  // any value but 0 turns power saving on
      {"set 11060007 30 --apply", 0, "not-readable", ""},
      // The regulator's code is limited to one byte: 1700 mV reads back as 1520 mV.
      {secondRegulator + "set 03020027 220 --apply", 1, "differs",
       "03020027 Actual VRM Core Voltage: read back 184 1520 mV, not the 220 1700 mV that was set"},
      {"set 03010011 100 --save --apply", 1, "not-taken",
       "03010011 BCLK Frequency: nothing was set: this item keeps no value"},
      {"set 03060013 20 --apply", 1, "not-taken",
       "03060013 Performance Core Ratio: only staged for core 0, not written: the item writes its "
       "staged ratios when all cores are selected (030600F0 set to 255) and it is set again in "
       "the same run"},
      {"set 10080003 1 --apply", 1, "not-taken",
       "10080003 Fast Boot: nothing was stored: this item keeps a value only with --save"},
      {"set 03020027 130 --save", 1, "not-taken",
       "03020027 Actual VRM Core Voltage: nothing was set: this item takes a value only with "
       "--apply, and stores none"},
      {"set 03020019 50 --save", 0, "expected",
       "03020019 DRAM Voltage: stored for the next start; the running value stays 40 1200 mV "
       "until then (--apply sets it now)"},
      {"set 09060001 1 --save", 0, "expected",
       "09060001 Customized ratio setting: stored; this item always reads back 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun text = Host(c.arguments);
    EXPECT_EQ(text.exitCode, c.exitCode) << text.Both();
    const std::string line = c.line;
    if (line.empty()) {
      EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 2) << text.out;
    } else {
      EXPECT_NE(text.out.find("\n" + line), std::string::npos) << text.out;
    }
    ToolRun json = Host("--json " + c.arguments);
    EXPECT_EQ(json.exitCode, c.exitCode) << json.Both();
    nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["readBack"]["outcome"], c.outcome);
    EXPECT_EQ(document["readBack"].contains("message"), !line.empty());
    if (!line.empty()) {
      EXPECT_NE(line.find(document["readBack"]["message"].get<std::string>().substr(0, 30)),
                std::string::npos);
    }
  }
  // A set the item refused is its own answer; there is no read-back to judge.
  ToolRun refused = Host("--json set 000600A0 0 --save");
  EXPECT_EQ(refused.exitCode, 1) << refused.Both();
  EXPECT_FALSE(nlohmann::json::parse(refused.out).contains("readBack"));
}

// A regulator that refuses one register write: the item answers failed, whether it is set alone,
// as a pair or from a profile, and the tool says so with a failing exit status.
TEST(BrellisHostSet, ARefusedRegulatorWriteFailsTheSet) {
  support::ScratchDirectory scratch;
  std::ofstream(scratch.Path() / "b.json") << R"({"regulator":{"refusedCpuWrites":["0x0D"]}})";
  const std::string board = "--board " + scratch.At("b.json") + " ";
  ToolRun pair = Host(board + "set '0E080020=Level 5' --apply");
  EXPECT_NE(pair.exitCode, 0) << pair.Both();
  EXPECT_NE(pair.out.find("CPU Load-line Calibration: set, failed"), std::string::npos)
      << pair.out;
  ToolRun pairJson = Host(board + "--json set '0E080020=Level 5' --apply");
  EXPECT_NE(pairJson.exitCode, 0) << pairJson.Both();
  const auto step = nlohmann::json::parse(pairJson.out)["steps"][0];
  EXPECT_EQ(step["resultName"], "RESULT_FAILED");
  EXPECT_FALSE(step.contains("readBack")) << "no read-back is judged after a failed SetItem";
  ToolRun json = Host(board + "--json set 0E080020 'Level 5' --apply");
  EXPECT_NE(json.exitCode, 0) << json.Both();
  EXPECT_EQ(nlohmann::json::parse(json.out)["set"]["resultName"], "RESULT_FAILED") << json.out;

  ASSERT_EQ(Host(board + "save " + scratch.At("p.json")).exitCode, 0);
  nlohmann::json profile = nlohmann::json::parse(support::ReadWholeFile(scratch.Path() / "p.json"));
  for (auto &item : profile["items"])
    if (item["name"] == "CPU Load-line Calibration") item["value"] = "Level 5";
  std::ofstream(scratch.Path() / "p.json") << profile.dump(2);
  ToolRun apply = Host(board + "apply " + scratch.At("p.json"));
  EXPECT_NE(apply.exitCode, 0) << apply.Both();
  EXPECT_NE(apply.err.find("brellis-host: 0E080020 CPU Load-line Calibration failed: SetItem "
                           "answered failed"),
            std::string::npos)
      << apply.err;
}

// A temperature below zero is a negative number of tenths, in the table, the one-line answer
// and JSON alike.
TEST(BrellisHostSet, SignedReadingsAreShownSigned) {
  support::ScratchDirectory scratch;
  std::ofstream(scratch.Path() / "cold.json") << R"({"format": "board-profile", "version": 1,
             "sensors": {"temperatures": {"motherboard": -5}}})";
  const std::string board = "--board " + scratch.At("cold.json") + " ";
  ToolRun get = Host(board + "get 06030014");
  ASSERT_EQ(get.exitCode, 0) << get.Both();
  EXPECT_NE(get.out.find("MotherBoard: done, value -50 -5.0 \u00B0C\n"), std::string::npos)
      << get.out;
  ToolRun list = Host(board + "list");
  EXPECT_NE(list.out.find("MotherBoard                                        -50  -5.0 \u00B0C"),
            std::string::npos)
      << list.out;
  EXPECT_EQ(list.out.find("4294967"), std::string::npos) << list.out;
  ToolRun json = Host(board + "--json get 06030014");
  nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["value"], -50);
  EXPECT_EQ(document["quantity"], -5.0);
  ToolRun sensors = Host(board + "--json sensors");
  for (const auto &reading : nlohmann::json::parse(sensors.out))
    if (reading["id"] == "0x06030014") {
      EXPECT_EQ(reading["value"], -50);
    }
}

}  // namespace
