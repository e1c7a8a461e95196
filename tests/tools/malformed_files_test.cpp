// Files a user hands the tools that they cannot use (driver recordings, board profiles): each
// ends in exit 2 before anything reaches the library, with the file, the line or field, and
// what belongs there; never a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/tool_run.h"
#include "tests/tools/tool_programs.h"

namespace {

using nlohmann::json;
using support::Host;
using support::Quote;
using support::ToolRun;

// Used to build values longer than a message will quote; zero times gives an empty string.
std::string Repeated(const std::string &text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// std::getline drops the newline of each line, so whoever joins the lines again has to put it
// back, as Edited does. A file that cannot be opened reads as no lines at all.
std::vector<std::string> Lines(const std::filesystem::path &file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Each test gets a fresh scratch directory and its own recording, made by SetUp running the host
// tool. The tests either damage one entry of that recording through Edited or borrow its first
// lines as a valid start for a file that goes wrong later.
class MalformedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session has to make at least one call of each kind the cases edit, apart from smi, which
    // Edited adds. A change of command here can leave a case without its entry.
    ToolRun recorded =
        Host("--record " + scratch_.At("session.jsonl") + " set 10080003 1 --save");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to index
    // lines_ after a recording run that failed.
    ASSERT_EQ(recorded.exitCode, 0) << recorded.Both();
    lines_ = Lines(scratch_.Path() / "session.jsonl");
  }

  // The recording with the first entry of op changed by edit; *line is its line number. A
  // session that makes no such call (a raised SMI) gets one at its end.
  std::string Edited(const char *op, const std::function<void(json &)> &edit, size_t *line) {
    // A copy, so that each case damages the recording as SetUp left it and not what the case
    // before made of it.
    std::vector<std::string> lines = lines_;
    // The conversion to std::string makes this a comparison of text; two const char pointers would
    // be compared by address.
    if (std::string(op) == "smi") {
      // Seven words is the length the reader asks for, so the added entry is valid until edit
      // changes it: dropping one word leaves six, which the registers case expects to be refused.
      const json zeros = json::array({"0x0", "0x0", "0x0", "0x0", "0x0", "0x0", "0x0"});
      lines.push_back(json{{"op", "smi"}, {"port", "0xB2"}, {"value", "0xEF"}, {"width", 1},
                           {"registers", zeros}, {"registers_out", zeros}, {"ok", true}}
                          .dump());
    }
    std::string text;
    bool done = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string l = lines[i];
      // Index 0 is the header, which is no entry and is passed through as it is. Once an entry has
      // been changed, the lines after it are copied without being parsed.
      if (!done && i > 0) {
        json entry = json::parse(l);
        // The operation is compared before edit runs, because some edits rename or erase "op"
        // itself.
        if (entry["op"] == op) {
          edit(entry);
          l = entry.dump();
          *line = i + 1;
          done = true;
        }
      }
      text += l + "\n";
    }
    // EXPECT and not ASSERT, since a fatal assertion can only stand in a function returning void.
    // When nothing matched, *line keeps the caller's value and the recording comes back unchanged.
    EXPECT_TRUE(done) << "the session makes a " << op;
    return text;
  }

  support::ScratchDirectory scratch_;
  // The recording without its newlines: the header at index 0, the entries after it.
  std::vector<std::string> lines_;
};

// A recording is read whole and checked before the run starts: a wrong type or a missing key
// anywhere in it is refused by its line and key, as what the replayer would have met there.
TEST_F(MalformedFiles, ARecordingThatCannotBeReplayedIsRefusedByLineAndKey) {
  // op picks the entry to damage, edit damages it in place, and says is the start of the message
  // expected after the line number.
  struct Case {
    const char *op;
    std::function<void(json &)> edit;
    std::string says;
  };
  // The texts are searched for as substrings, so several stop before the end of the message. Each
  // edit breaks one thing in an otherwise valid entry: "00" is one byte where a mapping needs
  // 4096, 300 is past the 255 a width may have, and 1.5 is a number but not a whole one.
  const Case cases[] = {
      {"port_read", [](json &e) { e["ok"] = "yes"; }, "ok: expected true or false, not \"yes\""},
      {"port_read", [](json &e) { e.erase("ok"); }, "ok: missing; expected true or false"},
      {"port_read", [](json &e) { e["value"] = "0xZZ"; },
       "value: expected a whole number from 0 to 4294967295, or its text"},
      {"port_write", [](json &e) { e["width"] = 300; },
       "width: expected a whole number from 0 to 255"},
      {"port_write", [](json &e) { e["port"] = -1; }, "port: expected a whole number from 0 to"},
      {"port_write", [](json &e) { e["op"] = "port_peek"; },
       "op: expected an operation (port_read, port_write, smi,"},
      {"port_write", [](json &e) { e.erase("op"); }, "op: missing; expected an operation"},
      {"port_write", [](json &e) { e["colour"] = 1; }, "unknown field \"colour\""},
      {"smi", [](json &e) { e["registers"].erase(0); },
       "registers: expected a list of 7 words, not [\"0x"},
      {"smi", [](json &e) { e["registers_out"] = "0x0"; },
       "registers_out: expected a list, not \"0x0\""},
      {"map", [](json &e) { e["data"] = "00"; },
       "data: expected the 4096 bytes of the mapping, not 1"},
      {"map", [](json &e) { e["data"] = "*00999999999."; }, "data: expected bytes as hexadecimal"},
      {"map", [](json &e) { e.erase("handle"); }, "handle: missing; a mapping made has its handle"},
      {"debug", [](json &e) { e["text"] = 7; }, "text: expected a text, not 7"},
      {"mem_write", [](json &e) { e["changes"] = json::array({json::array({1})}); },
       "changes[0]: expected [offset, bytes], not [1]"},
      {"mem_write", [](json &e) { e["changes"][0][1] = "0g"; },
       "changes[0][1]: expected bytes as hexadecimal pairs"},
      {"tick", [](json &e) { e["value"] = 1.5; }, "value: expected a whole number"},
  };
  const std::filesystem::path file = scratch_.Path() / "edited.jsonl";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.says);
    size_t line = 0;
    // Opening the stream truncates what the previous case wrote, and the temporary is destroyed at
    // the end of the statement, which flushes and closes the file before the tool reads it. Edited
    // also sets line here, before the expected message is built from it.
    std::ofstream(file, std::ios::binary) << Edited(c.op, c.edit, &line);
    ToolRun run = Host("--driver replay:" + Quote(file.string()) + " get 10080003");
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_EQ(run.out, "") << "nothing reached the library";
    EXPECT_NE(run.err.find("the recording " + file.string() + " cannot be used: line " +
                           std::to_string(line) + ": " + c.says),
              std::string::npos)
        << run.err;
  }
}

TEST_F(MalformedFiles, ARecordingThatIsNoRecordingIsRefusedSayingWhy) {
  std::string header = lines_[0], entry = lines_[1];
  struct Case {
    std::string text, says;
  };
  // A syntax error is placed where parsing stops: {"op": and its space fill columns 1 to 7, so the
  // line's end is column 8. A number too large is placed at its first digit, column 22 in the tick
  // line. A refused value is quoted in compact form, [1, 2] as [1,2].
  const Case cases[] = {
      {"", "it is empty: expected a \"ferrox-recording\" header line"},
      {"{\"format\":\"board-state\",\"version\":1}\n",
       "line 1: format: not a driver recording: expected \"ferrox-recording\" on the first line"},
      {"{\"format\":\"ferrox-recording\",\"version\":99}\n",
       "line 1: version: format version 99, this build reads version 1"},
      {"{\"format\":\"ferrox-recording\"}\n", "line 1: version: missing; expected 1"},
      {header + "\n" + entry + "\n{\"op\": \n", "not JSON at line 3, column 8 (syntax error"},
      {header + "\n[1, 2]\n", "line 2: expected an object, not [1,2]"},
      {header + "\n" + entry + "\n{\"op\":\"tick\",\"value\":9e9999}\n",
       "not JSON at line 3, column 22 (a number too large to hold: \"9e9999\")"},
  };
  const std::filesystem::path file = scratch_.Path() / "other.jsonl";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.says);
    std::ofstream(file, std::ios::binary) << c.text;
    ToolRun run = Host("--driver replay:" + Quote(file.string()) + " get 10080003");
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_NE(run.err.find("the recording " + file.string() + " cannot be used: " + c.says),
              std::string::npos)
        << run.err;
  }
  // A directory exists and has a path like any file, so it needs a message of its own.
  ToolRun directory = Host("--driver replay:" + Quote(scratch_.Path().string()) + " list");
  EXPECT_EQ(directory.exitCode, 2) << directory.Both();
  EXPECT_NE(directory.err.find("cannot be used: it is a directory"), std::string::npos)
      << directory.err;
}

#ifdef TARNFELD_FLASH_TOOL
// Built only when the build defines the flash tool's path. It expects the wording the host tool
// gives for the same edit, so a change to that message has to hold for both tools.
TEST_F(MalformedFiles, TheFlashToolRefusesAMalformedRecordingToo) {
  size_t line = 0;
  const std::filesystem::path file = scratch_.Path() / "edited.jsonl";
  std::ofstream(file, std::ios::binary) << Edited("port_read", [](json &e) { e["ok"] = "yes"; },
                                                  &line);
  ToolRun run = support::RunTool(TARNFELD_FLASH_TOOL,
                                 "--driver replay:" + Quote(file.string()) + " backup " +
                                     scratch_.At("b.bin"));
  EXPECT_EQ(run.exitCode, 2) << run.Both();
  EXPECT_NE(run.err.find("the recording " + file.string() + " cannot be used: line " +
                         std::to_string(line) + ": ok: expected true or false"),
            std::string::npos)
      << run.err;
  // The refusal has to come before the output is opened; even an empty backup file would fail
  // here.
  EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "b.bin"));
}
#endif

// A document nested far deeper than any file of the tools is refused before it is built, by
// every reader, in one line with the depth and where it is passed; nothing is written.
TEST_F(MalformedFiles, ADeeplyNestedDocumentIsRefusedByEveryReader) {
  // As many brackets are closed as opened, so the text is well-formed JSON and its depth is the
  // only reason to refuse it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string at = "nested more than 256 lists and objects deep at line ";
  const std::filesystem::path file = scratch_.Path() / "deep.json";
  struct Case {
    std::string arguments, content, says;
  };
  const std::string quoted = Quote(file.string());
  const Case cases[] = {
      {"--board " + quoted + " list", deep,
       "the board profile " + file.string() + " cannot be used: " + at + "1, column 257"},
      {"--board-state " + quoted + " list", "\n" + deep,
       "the board state " + file.string() + " cannot be used: " + at + "2, column 257"},
      {"apply " + quoted, deep, file.string() + " cannot be used: " + at + "1, column 257"},
      {"diff " + quoted, "{\"items\": " + deep + "}",
       file.string() + " cannot be used: " + at + "1, column 266"},
      {"--driver replay:" + quoted + " list", lines_[0] + "\n" + deep + "\n",
       "the recording " + file.string() + " cannot be used: " + at + "2, column 257"},
  };
  for (const Case &c : cases) {
    // This variable hides the type of the same name, but a name before :: is looked up only among
    // namespaces and types, so json::parse below still means the library's.
    for (const char *json : {"", "--json "}) {
      SCOPED_TRACE(json + c.arguments);
      // Written again for each run, because all the cases and both output modes share one path.
      std::ofstream(file, std::ios::binary) << c.content;
      ToolRun run = Host(json + c.arguments);
      EXPECT_EQ(run.exitCode, 2) << run.Both();
      EXPECT_NE(run.err.find(c.says + "\n"), std::string::npos) << run.err;
      // Together with the check above, which wants a newline right after the message, this holds
      // standard error to a single line that ends with it.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      if (*json) {
        EXPECT_NE(json::parse(run.out).value("error", "").find(c.says), std::string::npos);
      }
      std::ifstream in(file, std::ios::binary);
      // Compared byte for byte, since some of these commands name a file the tool may also write,
      // such as the board state.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content) << "left as it was";
    }
  }
#ifdef TARNFELD_FLASH_TOOL
  std::ofstream(file, std::ios::binary) << deep;
  ToolRun flash = support::RunTool(TARNFELD_FLASH_TOOL,
                                   "--board " + quoted + " dump-image " + scratch_.At("i.bin"));
  EXPECT_EQ(flash.exitCode, 2) << flash.Both();
  EXPECT_NE(flash.err.find(at + "1, column 257"), std::string::npos) << flash.err;
#endif
}

// Board profiles through both tools: the file, the field's path and what belongs there.
TEST_F(MalformedFiles, ABoardProfileThatCannotBeAppliedIsRefusedByPath) {
  struct Case {
    std::string text, says;
  };
  // Columns count from 1: in the second line of the syntax case the stray comma follows 14
  // characters, so it is at 15. In the long value the leading "a" puts each two-byte character at
  // an odd offset, so a cut after an even number of bytes would split one; the 35 bytes expected
  // are the "a" and 17 whole characters.
  const Case cases[] = {
      {"{\"sensors\": {\"fans\": {\"cpu\": \"fast\"}}}",
       "sensors.fans.cpu: expected a whole number from 0 to 65535, or its text"},
      {"{\"processor\": {\"msrs\": {\"0x1A0\": true}}}",
       "processor.msrs.\"0x1A0\": expected a whole number"},
      {"{\"firmware\": {\"failingWriteBlocks\": \"0xCC8000\"}}",
       "firmware.failingWriteBlocks: expected a list, not \"0xCC8000\""},
      {"{\"variables\": [{\"name\": \"Setup\", \"data\": 5}]}",
       "variables[0].data: expected a text, not 5"},
      {"{\"regulator\": {\"cpuRegisters\": {\"0x1D\": 256}}}",
       "regulator.cpuRegisters.\"0x1D\": expected a whole number from 0 to 255"},
      {"{\"sensor\": {}}", "unknown field \"sensor\""},
      {"{\n  \"sensors\": {,\n}", "not JSON at line 2, column 15 (syntax error"},
      // Beyond what a double holds: the JSON library throws another kind of error for it.
      {"{\"sensors\":\n  1e999999}",
       "not JSON at line 2, column 3 (a number too large to hold: \"1e999999\")"},
      // A long value is cut between two characters, never inside one.
      {"{\"format\": \"a" + Repeated("\xc3\xa9", 30) + "\"}",
       "format: expected \"board-profile\", not \"a" + Repeated("\xc3\xa9", 17) + "..."},
      {"{\"sensors\": \"\xff\"}",
       "not JSON at line 1, column 14 (syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte)"},
  };
  // Every other case is in a file whose name is not UTF-8: shown with that byte as \xHH.
  const std::filesystem::path files[] = {scratch_.Path() / "profile.json",
                                         scratch_.Path() / "pr\xf6" "file.json"};
  size_t at = 0;
  for (const Case &c : cases) {
    {
      // Cases at even positions use profile.json and those at odd positions the other name, so
      // adding a case in the middle swaps the file of each one after it.
      const std::filesystem::path &file = files[at++ % 2];
      SCOPED_TRACE(c.says + " in " + file.string());
      std::ofstream(file, std::ios::binary) << c.text;
      // The tool is given the raw byte on its command line, while the message must show it as the
      // four characters \xf6.
      const std::string says =
          "the board profile " + (file == files[1] ? (scratch_.Path() / "pr\\xf6file.json").string()
                                                   : file.string()) +
          " cannot be used: " + c.says;
      for (const char *json : {"", "--json "}) {
        // Both tools are held to the same message; the flash tool joins the list only where it is
        // built.
        std::vector<ToolRun> runs = {
            Host(json + ("--board " + Quote(file.string())) + " get 10080003")};
#ifdef TARNFELD_FLASH_TOOL
        runs.push_back(support::RunTool(TARNFELD_FLASH_TOOL,
                                        json + ("--board " + Quote(file.string())) +
                                            " dump-image " + scratch_.At("image.bin")));
#endif
        for (const ToolRun &run : runs) {
          EXPECT_EQ(run.exitCode, 2) << run.Both();
          EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
          // With --json the message appears on standard error and again in the document's "error".
          // Parsing that document also relies on the escaped file name, as the raw byte would not
          // be valid UTF-8 inside a JSON string. Without the option, standard output stays empty.
          if (*json)
            EXPECT_NE(json::parse(run.out).value("error", "").find(says), std::string::npos)
                << run.out;
          else
            EXPECT_EQ(run.out, "");
        }
      }
    }
  }
  ToolRun directory = Host("--board " + Quote(scratch_.Path().string()) + " list");
  EXPECT_EQ(directory.exitCode, 2) << directory.Both();
  EXPECT_NE(directory.err.find("cannot be used: it is a directory"), std::string::npos)
      << directory.err;
}

}  // namespace
