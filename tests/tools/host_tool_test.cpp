// brellis-host run as a user would: a subprocess that loads the plug-in on a fresh simulated board.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tool_run.h"
#include "tests/tools/background_tool.h"
#include "tests/tools/tool_programs.h"

namespace {

using support::Host;
using support::Quote;
using support::ToolRun;

// The padding is part of the expected text, so a change of column widths fails here. The space
// after 64 keeps a longer number such as 640 from matching.
TEST(BrellisHost, ListsTheRegisteredItemsWithTheirValues) {
  ToolRun run = Host("list");
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_NE(run.out.find("00060001    Item flag                                           64 "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("10080003    Fast Boot"), std::string::npos);
}

// Ids are hexadecimal with an optional 0x and at most eight digits: nine digits, a trailing h or a
// bare 0x are refused. Values are refused with a sign, a leading zero or trailing letters, and
// 4294967296 is 2^32, one more than 32 bits hold. Such errors exit with 2, print nothing on
// standard output and explain themselves on standard error.
TEST(BrellisHost, MalformedIdsAndValuesAreUsageErrors) {
  for (const char *arguments :
       {"get zz", "get 110080003", "get 10080003h", "get ''", "get 0x", "get -1",
        "set 10080003 1x --save", "set 10080003 -1 --save", "set 10080003 4294967296 --save",
        "set 10080003 01 --save", "--frobnicate list", "get"}) {
    SCOPED_TRACE(arguments);
    ToolRun run = Host(arguments);
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
  // A well-formed id that no item has gets the same status as a malformed one, but its own
  // message.
  ToolRun unknown = Host("get 12345678");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("no registered item 12345678"), std::string::npos) << unknown.err;
  // The same id written with the 0x prefix, and options after the subcommand.
  ToolRun prefixed = Host("get 0x10080003 --json");
  ASSERT_EQ(prefixed.exitCode, 0) << prefixed.Both();
  EXPECT_EQ(nlohmann::json::parse(prefixed.out)["id"], "0x10080003");
}

TEST(BrellisHost, JsonStaysValidWithTheTrace) {
  ToolRun run = Host("--json --trace list");
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  // The trace belongs on standard error; a single trace line on standard output would make this
  // parse throw.
  nlohmann::json items = nlohmann::json::parse(run.out);  // throws on a trace mixed in
  ASSERT_TRUE(items.is_array());
  // Index 1 relies on the order of the list: this item must stay the second one.
  EXPECT_EQ(items[1]["id"], "0x00060001");
  EXPECT_EQ(items[1]["flags"], "0x40000000");
  EXPECT_EQ(items[1]["result"], "0x00000001");
  EXPECT_EQ(items[1]["resultName"], "RESULT_DONE");
  // Trace lines end in \r\n, and the match includes both characters.
  EXPECT_NE(run.err.find("register item 00060001\r\n"), std::string::npos) << run.err;
}

TEST(BrellisHost, SetKeepsToTheItemsRangeAndReadsBack) {
  // "Fast Boot" has two options.
  ToolRun beyond = Host("set 10080003 2 --save");
  // Two options means positions 0 and 1, so 2 is the first value refused.
  EXPECT_EQ(beyond.exitCode, 2);
  EXPECT_NE(beyond.err.find("2 is not an option of this item (0..1)"), std::string::npos)
      << beyond.err;
  EXPECT_NE(beyond.err.find("--force"), std::string::npos);

  // Without --save or --apply there is no operation to request, which is a usage error and not a
  // silent success.
  ToolRun nothing = Host("set 10080003 1");
  EXPECT_EQ(nothing.exitCode, 2);
  EXPECT_NE(nothing.err.find("nothing would be sent"), std::string::npos) << nothing.err;

  ToolRun set = Host("set 10080003 1 --save");
  ASSERT_EQ(set.exitCode, 0) << set.Both();
  EXPECT_NE(set.out.find("10080003 Fast Boot: read back, done, value 1 \"Auto\""),
            std::string::npos)
      << set.out;

  // --force lets a value outside the options through. The JSON then has it twice: under "set" as
  // what was sent, and at the top level as what the item gave when read again.
  ToolRun forced = Host("--json set 10080003 5 --save --force");
  ASSERT_EQ(forced.exitCode, 0) << forced.Both();
  nlohmann::json j = nlohmann::json::parse(forced.out);
  EXPECT_EQ(j["set"]["value"], 5);
  EXPECT_EQ(j["set"]["operation"], "0x00000001");
  EXPECT_EQ(j["value"], 5);  // read back
  // Position 5 has no label, so the meaning says so instead of leaving the member out or naming a
  // wrong option.
  EXPECT_EQ(j["meaning"], "(no such option)");

  // An item that does not take the operation refuses it, and the tool says so in its status.
  ToolRun refused = Host("set 000600A0 0 --save");
  // Status 1 means the item itself answered with a refusal; 2 is for requests the tool turns down
  // before sending them.
  EXPECT_EQ(refused.exitCode, 1) << refused.Both();
  EXPECT_NE(refused.out.find("set, not supported"), std::string::npos) << refused.out;
}

TEST(BrellisHost, BoardStateKeepsSavedSettingsBetweenRuns) {
  support::ScratchDirectory scratch;
  std::string state = "--board-state " + scratch.At("board.json");
  // The state file does not exist yet: the run starts from the default board and creates it at the
  // end.
  ToolRun set = Host(state + " set 10080003 1 --save");
  ASSERT_EQ(set.exitCode, 0) << set.Both();
  ToolRun get = Host("get 10080003 " + state);
  ASSERT_EQ(get.exitCode, 0) << get.Both();
  EXPECT_NE(get.out.find("done, value 1 \"Auto\""), std::string::npos) << get.out;
  // Without the state the board starts from its defaults again.
  EXPECT_NE(Host("get 10080003").out.find("value 0 \"Disabled\""), std::string::npos);

  std::ifstream in(scratch.Path() / "board.json");
  nlohmann::json document = nlohmann::json::parse(in);
  EXPECT_EQ(document["format"], "board-state");
  EXPECT_TRUE(document["sections"]["variables"].is_array());

  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // tool starts.
  std::ofstream(scratch.Path() / "broken.json") << "{ not json";
  ToolRun broken = Host("--board-state " + scratch.At("broken.json") + " list");
  EXPECT_EQ(broken.exitCode, 2);
  EXPECT_NE(broken.err.find("cannot be used"), std::string::npos) << broken.err;
}

// A state file the board cannot take is refused before the plug-in is loaded, saying which
// file, which field and what was expected there, and it is left as it was.
TEST(BrellisHost, BoardStateRefusesWhatItCannotTakeNamingTheField) {
  support::ScratchDirectory scratch;
  // Even a run that only reads writes the state file, which gives the test a complete, valid
  // document to damage.
  ASSERT_EQ(Host("--board-state " + scratch.At("base.json") + " get 10080003").exitCode, 0);
  const nlohmann::json base =
      nlohmann::json::parse(support::ReadWholeFile(scratch.Path() / "base.json"));
  auto edited = [&](const char *pointer, const nlohmann::json &value) {
    // Works on a copy, so one case's damage does not reach the next. Assigning through a pointer
    // adds a member that is not there, which is how the 0x999 and rax entries come about.
    nlohmann::json document = base;
    document[nlohmann::json::json_pointer(pointer)] = value;
    return document.dump(2);
  };
  // The first member of that name renamed, as a hand edit would.
  auto renamed = [&](const std::string &from, const std::string &to) {
    // Works on the dumped text and changes the first occurrence only, which is why the nameUnits
    // case is reported for variables[0]. If the name were not in the text, replace would throw.
    std::string text = base.dump(2);
    return text.replace(text.find(from), from.size(), to);
  };
  // 2^70 fits no integer type of the JSON library, so a placeholder number is set first and its
  // digits are then swapped in the text. The parser reads the result as a floating-point number,
  // hence 1.18059162 in the message.
  std::string avxDoubled = edited("/sections/processor/avxWord", 12345678);
  avxDoubled.replace(avxDoubled.find("12345678"), 8, "1180591620717411303424");  // 2^70
  // The limit is eight words, one per domain; the base holds eight, and this adds the ninth.
  nlohmann::json nineWords = base["sections"]["processor"]["vfWords"];
  nineWords.push_back(1);
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"{ \"format\": \"board-state\",\n  \"version\": 1,,\n}",
       "not JSON at line 2, column 16 (syntax error while parsing object key"},
      {avxDoubled,
       "processor.avxWord: expected a whole number from 0 to 4294967295, not 1.18059162"},
      {edited("/sections/variables/3/attributes", -1),
       "variables[3].attributes: expected a whole number from 0 to 4294967295, not -1"},
      {edited("/sections/variables/0/nameUnits/2", 70000),
       "variables[0].nameUnits[2]: expected a whole number from 0 to 65535, not 70000"},
      {edited("/sections/variables/1/data", "0g"),
       "variables[1].data: expected hexadecimal digits, not \"0g\" at digit 1"},
      {edited("/sections/variables/1/guid", 7),
       "variables[1].guid: expected a GUID such as EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9, not 7"},
      {renamed("\"nameUnits\"", "\"nameUnitz\""),
       "variables[0].nameUnits: missing; expected a list of UTF-16 code units"},
      {edited("/sections/processor/msrs/0xCE", "12"),
       "processor.msrs.\"0xCE\": expected a whole number from 0 to 18446744073709551615, not "
       "\"12\""},
      // The board keeps only the MSRs it saves: another would be gone after the run.
      {edited("/sections/processor/msrs/0x999", 1),
       "processor.msrs.\"0x999\": expected one of the MSRs the board keeps (0xCE, 0x194, "
       "0x1A0, 0x1AD, 0x620, 0x650)"},
      {edited("/sections/processor/msrs/0x1A0", 1.5),
       "processor.msrs.\"0x1A0\": expected a whole number"},
      {edited("/sections/processor/msrs/rax", 1),
       "processor.msrs.rax: expected an MSR index from 0 to 4294967295 as the name"},
      {renamed("\"fivrWord\"", "\"fivrWorx\""),
       "processor.fivrWord: missing; expected a whole number"},
      {edited("/sections", nlohmann::json::array()), "sections: expected an object, not []"},
      {edited("/format", nullptr), "format: expected \"board-state\", not null"},
      {edited("/sections/processor/vfWords", nineWords),
       "processor.vfWords: expected at most 8 words, one per domain, not 9"},
      {edited("/sections/processor/graphicsRatioLimit", 256),
       "processor.graphicsRatioLimit: expected a whole number from 0 to 255, not 256"},
      {edited("/sections/regulators/cpu", "00"),
       "regulators.cpu: expected the 256 registers of a regulator, not 1 byte"},
      {edited("/version", "1"), "version: expected 1, not \"1\""},
      {edited("/sections/variables", nlohmann::json::object()),
       "variables: expected a list, not {}"},
      {edited("/sections/variables/4", base["sections"]["variables"][1]),
       "variables[4]: expected each variable once, but \"SetupLedData\" {EC87D643-EBA4-4BB5-"
       "A1E5-3F3E36B20DA9} is given again"},
  };
  const std::filesystem::path file = scratch.Path() / "state.json";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // Binary mode keeps the bytes exactly as given, which the comparison after the run depends on.
    // The same file is reused, and opening it empties it first.
    std::ofstream(file, std::ios::binary) << c.text;
    ToolRun run = Host("--board-state " + Quote(file.string()) + " get 10080003");
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("the board state " + file.string() + " cannot be used: " + c.message),
              std::string::npos)
        << run.err;
    // A run normally writes its state back at the end; after a refusal it must not, or a user's
    // hand-edited file would be lost.
    EXPECT_EQ(support::ReadWholeFile(file), c.text);
  }
  // Refused from its size alone: the sparse file is not read.
  { std::ofstream(scratch.Path() / "huge.json"); }
  // resize_file needs an existing file, so an empty one is created first. 65 MiB is 65 * 1048576 =
  // 68157440 bytes, one MiB over the limit.
  std::filesystem::resize_file(scratch.Path() / "huge.json", 65ull << 20);
  ToolRun huge = Host("--board-state " + scratch.At("huge.json") + " get 10080003");
  EXPECT_EQ(huge.exitCode, 2) << huge.Both();
  EXPECT_NE(huge.err.find("it is 68157440 bytes, more than the 64 MiB a board state may have"),
            std::string::npos)
      << huge.err;
}

// What the tool writes back is what it reads: a later run that changes nothing leaves the file
// as it was, down to each byte, fields at the ends of their ranges included.
TEST(BrellisHost, BoardStateWrittenBackLoadsAgainUnchanged) {
  support::ScratchDirectory scratch;
  const std::string state = "--board-state " + scratch.At("board.json");
  // Two runs on the same file: the second must keep the variable saved by the first while adding
  // the processor settings it applies.
  ASSERT_EQ(Host(state + " set 10080003 1 --save").exitCode, 0);
  ASSERT_EQ(Host(state + " set 030D0012 1=950 2=1 --apply").exitCode, 0);
  nlohmann::json document =
      nlohmann::json::parse(support::ReadWholeFile(scratch.Path() / "board.json"));
  nlohmann::json &processor = document["sections"]["processor"];
  // The largest values must survive reading and writing; a signed or narrower type on the way
  // would change them. Index 7 is the last of the eight words.
  processor["avxWord"] = UINT32_MAX;
  processor["vfWords"][7] = UINT32_MAX;
  processor["msrs"]["0x1AD"] = UINT64_MAX;
  processor["graphicsRatioLimit"] = 255;
  // The name is the readable form, with ? in place of unit 0xFFFF and A for 0x41, while nameUnits
  // has the exact units. Both must come back unchanged, so the exact units cannot be rebuilt from
  // the readable name.
  document["sections"]["variables"].push_back({{"attributes", UINT32_MAX},
                                               {"data", "00ff"},
                                               {"guid", "A3A3B874-7636-4182-BA1E-F52C584494E3"},
                                               {"name", "?A"},
                                               {"nameUnits", {0xFFFF, 0x41}}});
  std::ofstream(scratch.Path() / "board.json") << document.dump(2) << "\n";
  // The store keeps its variables in its own order.
  auto sorted = [](nlohmann::json state) {
    auto &variables = state["sections"]["variables"];
    std::sort(variables.begin(), variables.end());
    return state;
  };
  // This run may reorder the appended variable, so its output is compared with the edited document
  // by content only.
  ToolRun first = Host(state + " get 10080003");
  ASSERT_EQ(first.exitCode, 0) << first.Both();
  EXPECT_NE(first.out.find("value 1 \"Auto\""), std::string::npos) << first.out;
  const std::string written = support::ReadWholeFile(scratch.Path() / "board.json");
  EXPECT_EQ(sorted(nlohmann::json::parse(written)), sorted(document));
  // By now the file is in the tool's own order and layout, so a further run must reproduce it byte
  // for byte.
  ToolRun second = Host(state + " get 10080003");
  ASSERT_EQ(second.exitCode, 0) << second.Both();
  EXPECT_EQ(support::ReadWholeFile(scratch.Path() / "board.json"), written);
}

TEST(BrellisHost, LibraryThatIsNotThePlugInIsNamed) {
  // This library can be loaded but lacks what the tool looks for, so the message differs from the
  // one for a path that cannot be loaded at all.
  ToolRun other = Host("--library " + Quote(NOT_THE_PLUGIN) + " list");
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_NE(other.err.find("is not the plug-in"), std::string::npos) << other.err;
  ToolRun missing = Host("--library /nonexistent/libbrellis.so list");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("cannot load /nonexistent/libbrellis.so"), std::string::npos);
  ToolRun version = Host("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("brellis-host "), std::string::npos);
}

TEST(BrellisHost, ReadingsInTheirUnitsOnceOrWatched) {
  ToolRun sensors = Host("sensors");
  ASSERT_EQ(sensors.exitCode, 0) << sensors.Both();
  // Temperatures carry a sign and one decimal, with the limits in the same form; fan speeds and
  // voltages below are whole numbers without a sign.
  EXPECT_NE(
      sensors.out.find("CPU:                   +45.0 \u00B0C  (low = +35.0 \u00B0C, high = +105.0 "
                       "\u00B0C)\n"),
      std::string::npos)
      << sensors.out;
  EXPECT_NE(sensors.out.find("Chassis Fan:           1100 RPM  (low = 200 RPM, high = 7200 RPM)\n"),
            std::string::npos)
      << sensors.out;
  EXPECT_NE(sensors.out.find("CPU Core Voltage:       1199 mV  (low = 0 mV, high = 1700 mV)\n"),
            std::string::npos)
      << sensors.out;
  // The list shows the same readings in the same units.
  EXPECT_NE(Host("list").out.find("+36.0 \u00B0C"), std::string::npos);

  // One refresh waits for nothing; a count that is not a number is a usage error.
  ToolRun watch = Host("watch --count 1");
  ASSERT_EQ(watch.exitCode, 0) << watch.Both();
  EXPECT_NE(watch.out.find("DRAM Voltage:"), std::string::npos) << watch.out;
  EXPECT_EQ(Host("watch --count x").exitCode, 2);
  ToolRun json = Host("--json watch --count 1");
  ASSERT_EQ(json.exitCode, 0) << json.Both();
  // Index 5 relies on the order of the readings, where a voltage comes sixth.
  EXPECT_EQ(nlohmann::json::parse(json.out)["readings"][5]["unit"], "mV");
}

// An id taken from JSON output can be passed straight back to get, 0x prefix included, and comes
// back in the same spelling.
TEST(BrellisHost, JsonIdsAreTheFormTheCommandLineTakes) {
  ToolRun list = Host("--json sensors");
  ASSERT_EQ(list.exitCode, 0) << list.Both();
  nlohmann::json readings = nlohmann::json::parse(list.out);
  // Fatal on purpose: the loop indexes up to 9, so a shorter list must stop the test here.
  ASSERT_EQ(readings.size(), 10u);
  // The first, a middle and the last reading stand for the rest.
  for (const auto &reading : {readings[0], readings[4], readings[9]}) {
    std::string id = reading["id"];
    ToolRun get = Host("--json get " + id);
    ASSERT_EQ(get.exitCode, 0) << get.Both();
    EXPECT_EQ(nlohmann::json::parse(get.out)["id"], id);
  }
}

}  // namespace

namespace {

TEST(BrellisHost, ShowsRatiosAsMultipliersAndVoltagesInMillivolts) {
  ToolRun run = Host("list");
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  // The number is the item's position, and the quantity after it is derived from that. With the
  // range 0..47 shown as x36..x83, position 16 is 36 + 16 = x52. With 0..254 as -635 mV to +635 mV
  // in steps of 5, position 127 is -635 + 127 * 5 = 0 mV.
  for (const char *line :
       {"03060013    Performance Core Ratio                              16  x52 ",
        "03010060    CPU Graphics Frequency                              21  x22 ",
        "03020019    DRAM Voltage                                        40  1200 mV ",
        "03020027    Actual VRM Core Voltage                            127  +0 mV ",
        "0..254 (-635 mV..+635 mV)", "0..47 (x36..x83)"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  // The data-block items show their sub-items, offsets signed.
  EXPECT_NE(run.out.find("030D0012    Global Core SVID Voltage                             -  "),
            std::string::npos)
      << run.out;
  // Offset positions run from 0 to 1998, so 999 is the middle and stands for no change. Target 0
  // is shown as none rather than as a voltage.
  EXPECT_NE(run.out.find("            - offset 999 = +0 mV (0..1998)\n"
                         "            - target 0 = none (0..1670)\n"
                         "            - mode 0 (0..1)\n"),
            std::string::npos)
      << run.out;
}

// A pair is a sub-item number and its position, and one command may give several. Offset 949 is
// 949 - 999 = -50 mV. The read-back must show all three sub-items with their new values.
TEST(BrellisHost, SetsADataBlockItemFromSubItemPairs) {
  ToolRun set = Host("set 030D0012 0=949 1=950 2=1 --apply");
  ASSERT_EQ(set.exitCode, 0) << set.Both();
  EXPECT_NE(set.out.find("030D0012 Global Core SVID Voltage: read back, done\n"
                         "  offset 949 = -50 mV (0..1998)\n"
                         "  target 950 = 1200 mV (0..1670)\n"
                         "  mode 1 (0..1)\n"),
            std::string::npos)
      << set.out;

  // This item counts its offset differently: position 20 is +20 mV, so the 999 midpoint of the
  // item above does not apply to it.
  ToolRun json = Host("--json set 030D0022 0=20 --apply");
  ASSERT_EQ(json.exitCode, 0) << json.Both();
  nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["set"]["subItems"][0]["subId"], 0);
  EXPECT_EQ(j["subItems"][0]["value"], 20);
  EXPECT_EQ(j["subItems"][0]["meaning"], "+20 mV");
  // A data-block item answers through its sub-items, so there is no single top-level value.
  EXPECT_FALSE(j.contains("value"));

  // In order: one past the last target position, a sub-item that does not exist, a bare value for
  // an item that needs pairs, a pair for an item that takes one value, a value that is no number,
  // and a pair without its sub-item number.
  for (const char *arguments :
       {"set 030D0012 1=1671 --apply", "set 030D0012 7=1 --apply", "set 030D0012 950 --apply",
        "set 030600FD 1=2 --apply", "set 030D0012 1=x --apply", "set 030D0012 =1 --apply"}) {
    SCOPED_TRACE(arguments);
    ToolRun refused = Host(arguments);
    EXPECT_EQ(refused.exitCode, 2) << refused.Both();
    EXPECT_EQ(refused.out, "");
  }
  // Positions start at 0, so 1671 positions end at 1670, and the number 1671 is already one too
  // many.
  EXPECT_NE(
      Host("set 030D0012 1=1671 --apply").err.find("target 1671 is beyond its 1671 positions"),
      std::string::npos);

  // The item takes the pairs in order: a sub-item given twice would keep its last value only.
  for (const char *arguments :
       {"set 030D0012 1=950 1=960 --apply", "set 030D0012 1=950 2=1 0x1=960 --apply --force"}) {
    SCOPED_TRACE(arguments);
    ToolRun twice = Host(arguments);
    // Repeats are found by number, not by spelling: 1 and 0x1 are the same sub-item, even with
    // another pair between them. --force does not lift this refusal.
    EXPECT_EQ(twice.exitCode, 2) << twice.Both();
    EXPECT_EQ(twice.out, "");
    EXPECT_NE(twice.err.find("sub-item 1 (target) is given twice"), std::string::npos) << twice.err;
  }
}

// Values set with --apply live in the processor's part of the state and not among the saved
// variables; they too must reach the next run.
TEST(BrellisHost, BoardStateKeepsProcessorSettings) {
  support::ScratchDirectory scratch;
  std::string state = "--board-state " + scratch.At("board.json");
  ASSERT_EQ(Host(state + " set 030600FD 30 --apply").exitCode, 0);
  ToolRun get = Host(state + " get 030600FD");
  EXPECT_NE(get.out.find("done, value 30 x38"), std::string::npos) << get.Both();
  // A board without the state file still answers 39, so the 30 read above can only have come from
  // the file.
  EXPECT_NE(Host("get 030600FD").out.find("value 39 x47"), std::string::npos);
}

// Every registered item has its hardware, its Global Lock and its SetItem written down: a
// new item without a row of its own, or a group row it falls back on that says nothing,
// shows as an empty cell.
TEST(BrellisHost, TheCatalogueSaysForEveryItemWhatItReachesLocksAndWrites) {
  ToolRun run = Host("list --markdown");
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  std::istringstream lines(run.out);
  size_t rows = 0;
  for (std::string line; std::getline(lines, line);) {
    // The block table's rows have other columns and would fail the checks meant for this one.
    if (line == "## Data-block items") break;  // the blocks' own table follows
    // A row looks like "| 10080003 |": a bar, a space, eight id characters at positions 2 to 9,
    // then a space at 10. The length is tested first, so line[10] is never read past the end.
    if (line.size() < 11 || line.compare(0, 2, "| ") != 0 || line[10] != ' ') continue;
    std::vector<std::string> cells;
    // Dropping the leading bar makes cells[0] the id. Cells keep their surrounding spaces, which
    // is why the comparisons below are with " yes " and not "yes".
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
    // Must come before the cell checks, which read up to cells[8].
    ASSERT_GE(cells.size(), 9u) << line;
    // The heading row has to be skipped before counting, as its cells are titles and not an item's
    // data.
    if (cells[0] == " Id ") continue;
    ++rows;
    SCOPED_TRACE(line);
    // A dash between spaces is how the table prints a cell that has no text.
    EXPECT_NE(cells[3], " — ");  // hardware
    EXPECT_NE(cells[8], " — ");  // SetItem writes
    const std::string lock = cells[7];
    EXPECT_TRUE(lock == " yes " || lock == " no " || lock == " GetItem only " ||
                lock == " SetItem only ")
        << lock;
  }
  // Without this lower limit, a changed table layout would match no row and the test would pass
  // having checked nothing.
  EXPECT_GE(rows, 80u);  // the rows were found at all
}

}  // namespace

namespace {

// Only the internal-voltage items answer in sub-items; the fan switches' blocks are data.
TEST(BrellisHost, FanSwitchBlocksAreDataNotSubItems) {
  // The word offset would appear if the tool took the block for sub-items; the block must be shown
  // as raw data instead.
  ToolRun run = Host("get 040D007D");
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_EQ(run.out.find("offset"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  data "), std::string::npos) << run.out;
  ToolRun json = Host("--json get 040D002B");
  ASSERT_EQ(json.exitCode, 0) << json.Both();
  auto document = nlohmann::json::parse(json.out);
  EXPECT_FALSE(document.contains("subItems"));
  EXPECT_TRUE(document["data"].is_array());
  // With no sub-items to address, there is no form in which the command line could give the block,
  // so set ends as a usage error.
  ToolRun set = Host("set 040D007D 1 --save");
  EXPECT_EQ(set.exitCode, 2);
  EXPECT_NE(set.err.find("cannot be set from the command line"), std::string::npos) << set.err;
}

}  // namespace

namespace {

TEST(BrellisHost, CostListsEveryItemsModelledTime) {
  // The plain list gives the number of items to expect: the cost report must have one entry for
  // each.
  ToolRun listed = Host("--json list");
  ToolRun run = Host("--json --cost list");
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  nlohmann::json costs = nlohmann::json::parse(run.out);
  ASSERT_EQ(costs.size(), nlohmann::json::parse(listed.out).size());
  double load = 0;
  for (const auto &c : costs) {
    SCOPED_TRACE(c.dump());
    // Load time is only summed, because a single item may have none; the total is checked after
    // the loop.
    load += c["loadMicroseconds"].get<double>();
    // A repeated GetItem never costs more than the first: what the first read is kept.
    EXPECT_LE(c["repeatedGetMicroseconds"].get<double>(), c["firstGetMicroseconds"].get<double>());
    // Ids in the cost report have no 0x prefix, unlike those of list and get.
    if (c["id"] == "10080003") {  // Fast Boot: a firmware variable read through the mailbox
      EXPECT_GT(c["firstGetMicroseconds"].get<double>(), 0);
      // Exactly zero: the value from the first read is kept, so a second GetItem does not go
      // through the mailbox again.
      EXPECT_EQ(c["repeatedGetMicroseconds"].get<double>(), 0);
      EXPECT_GT(c["setMicroseconds"].get<double>(), 0);
    }
  }
  EXPECT_GT(load, 0);
  // --cost works without a subcommand and then prints a text report.
  ToolRun text = Host("--cost");
  ASSERT_EQ(text.exitCode, 0) << text.Both();
  EXPECT_NE(text.out.find("Modelled time on the real board"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("10080003  Fast Boot"), std::string::npos) << text.out;
}

}  // namespace

namespace {

// A file the run would write at its end is refused before the plug-in is loaded, and a
// recording that could not be written is not a success.
TEST(BrellisHost, FilesItCannotUseAreRefusedUpFront) {
  support::ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.Path() / "dir");
  struct Case {
    std::string arguments, message;
  };
  // The paths cover a state file in a directory that does not exist, directories given where a
  // file is needed, and empty names. The quotes matter: '' reaches the tool as an empty argument,
  // whereas without them the next word would be taken as the file name.
  const Case cases[] = {
      {"--board-state /nonexistent/dir/s.json set 10080003 1 --save", "no directory"},
      {"--board-state " + scratch.At("dir") + " get 10080003", "is a directory"},
      {"--board-state '' get 10080003", "--board-state: an empty file name"},
      {"--record '' get 10080003", "--record: an empty file name"},
      {"--record " + scratch.At("dir") + " get 10080003", "dir: a directory, not a file for the recording"},
      {"--board " + scratch.At("dir") + " list --no-values", "is a directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = Host(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_EQ(run.out, "") << "nothing reached the plug-in";
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Found only once the plug-in has run: a failed run (1), not "nothing reached it" (2).
  ToolRun full = Host("--record /dev/full get 10080003");
  EXPECT_EQ(full.exitCode, 1) << full.Both();
  EXPECT_NE(full.err.find("cannot write the recording /dev/full"), std::string::npos) << full.err;
}

}  // namespace
