// brellis-host run as a user would: a subprocess that loads the plug-in on a fresh simulated board.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/tool_run.h"

namespace {

using support::Quote;
using support::ToolRun;

ToolRun Host(const std::string &arguments) {
  return support::RunTool(BRELLIS_HOST_TOOL, arguments);
}

TEST(BrellisHost, ListsTheRegisteredItemsWithTheirValues) {
  ToolRun run = Host("list");
  ASSERT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_NE(run.out.find("00060001    Item flag                                           64 "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("10080003    Fast Boot"), std::string::npos);
}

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
  nlohmann::json items = nlohmann::json::parse(run.out);  // throws on a trace mixed in
  ASSERT_TRUE(items.is_array());
  EXPECT_EQ(items[1]["id"], "0x00060001");
  EXPECT_EQ(items[1]["flags"], "0x40000000");
  EXPECT_EQ(items[1]["result"], "0x00000001");
  EXPECT_EQ(items[1]["resultName"], "RESULT_DONE");
  EXPECT_NE(run.err.find("register item 00060001\r\n"), std::string::npos) << run.err;
}

TEST(BrellisHost, SetKeepsToTheItemsRangeAndReadsBack) {
  // "Fast Boot" has two options.
  ToolRun beyond = Host("set 10080003 2 --save");
  EXPECT_EQ(beyond.exitCode, 2);
  EXPECT_NE(beyond.err.find("2 is not an option of this item (0..1)"), std::string::npos)
      << beyond.err;
  EXPECT_NE(beyond.err.find("--force"), std::string::npos);

  ToolRun nothing = Host("set 10080003 1");
  EXPECT_EQ(nothing.exitCode, 2);
  EXPECT_NE(nothing.err.find("nothing would be sent"), std::string::npos) << nothing.err;

  ToolRun set = Host("set 10080003 1 --save");
  ASSERT_EQ(set.exitCode, 0) << set.Both();
  EXPECT_NE(set.out.find("10080003 Fast Boot: read back, done, value 1 \"Auto\""),
            std::string::npos)
      << set.out;

  ToolRun forced = Host("--json set 10080003 5 --save --force");
  ASSERT_EQ(forced.exitCode, 0) << forced.Both();
  nlohmann::json j = nlohmann::json::parse(forced.out);
  EXPECT_EQ(j["set"]["value"], 5);
  EXPECT_EQ(j["set"]["operation"], "0x00000001");
  EXPECT_EQ(j["value"], 5);  // read back
  EXPECT_EQ(j["meaning"], "(no such option)");

  // An item that does not take the operation refuses it, and the tool says so in its status.
  ToolRun refused = Host("set 000600A0 0 --save");
  EXPECT_EQ(refused.exitCode, 1) << refused.Both();
  EXPECT_NE(refused.out.find("set, not supported"), std::string::npos) << refused.out;
}

TEST(BrellisHost, BoardStateKeepsSavedSettingsBetweenRuns) {
  support::ScratchDirectory scratch;
  std::string state = "--board-state " + scratch.At("board.json");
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

  std::ofstream(scratch.Path() / "broken.json") << "{ not json";
  ToolRun broken = Host("--board-state " + scratch.At("broken.json") + " list");
  EXPECT_EQ(broken.exitCode, 2);
  EXPECT_NE(broken.err.find("cannot be used"), std::string::npos) << broken.err;
}

TEST(BrellisHost, LibraryThatIsNotThePlugInIsNamed) {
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

}  // namespace
