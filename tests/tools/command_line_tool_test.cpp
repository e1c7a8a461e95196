// What both tools say about themselves, run as a user would: the board they are on, errors in
// the tool's own name, JSON that holds whatever happens, and options a subcommand would ignore.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tool_run.h"
#include "tests/tools/tool_programs.h"

namespace {

using support::Host;
using support::Quote;
using support::ToolRun;

#ifdef TARNFELD_FLASH_TOOL
using support::Flash;
#endif

ToolRun Tool(bool flash, const std::string &arguments) {
#ifdef TARNFELD_FLASH_TOOL
  if (flash) return Flash(arguments);
#endif
  return flash ? ToolRun{} : Host(arguments);
}

bool HasFlashTool() {
#ifdef TARNFELD_FLASH_TOOL
  return true;
#else
  return false;
#endif
}

// --help and the header name the board the run reaches, not always the simulated one.
TEST(ToolCommandLines, HelpAndHeaderNameTheDriverInUse) {
  support::ScratchDirectory scratch;
  const std::string recording = scratch.At("session.jsonl");
  ASSERT_EQ(Host("--record " + recording + " list").exitCode, 0);
  struct Case {
    bool flash;
    std::string arguments, text;
  };
  const Case cases[] = {
      {false, "--help", "Loads the plug-in against the simulated board and"},
      {false, "--driver linux --help",
       "against this machine's board through the linux driver (a dry run: nothing is written)"},
      {false, "--driver linux --allow-writes --help", "through the linux driver (writes allowed)"},
      {false, "--driver=replay:" + recording + " --help",
       "against a replay of " + (scratch.Path() / "session.jsonl").string() + " and"},
      {false, "list", "80 items registered on the simulated board\n"},
      {false, "--driver replay:" + recording + " list",
       "80 items registered on a replay of " + (scratch.Path() / "session.jsonl").string() + "\n"},
      {true, "--help", "through the flash library, on the simulated board."},
      {true, "--driver linux --help", "library, on this machine's board through the linux driver"},
  };
  for (const Case &c : cases) {
    if (c.flash && !HasFlashTool()) continue;
    SCOPED_TRACE(c.arguments);
    ToolRun run = Tool(c.flash, c.arguments);
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
  }
}

// Every error, the parser's own included, is one line in the tool's name (no second line
// pointing at --help); with --json the same error is a document on standard output too, so
// that a script reads JSON whatever happened. Options a subcommand would ignore are refused.
TEST(ToolCommandLines, ErrorsCarryTheToolsNameAndKeepJson) {
  struct Case {
    bool flash;
    std::string arguments, line;
  };
  const Case cases[] = {
      {false, "get", "brellis-host: ID is required\n"},
      {false, "--frobnicate list",
       "brellis-host: The following argument was not expected: "
       "--frobnicate\n"},
      {false, "get zz", "brellis-host: ID: "},
      {false, "set 11060007 300 --apply", "brellis-host: 300 is not a value this item can hold"},
      {false, "--cost get 10080003",
       "brellis-host: --cost goes with list only; get does not use it\n"},
      {false, "--cost sensors", "brellis-host: --cost goes with list only; sensors does not"},
      {false, "--cost set 10080003 1 --save", "brellis-host: --cost goes with list only"},
      {false, "--cost list --no-values", "brellis-host: --cost and --no-values: choose one\n"},
      {false, "--cost list --markdown", "brellis-host: --cost and --markdown: choose one\n"},
      {false, "list --markdown --c-header",
       "brellis-host: --markdown and --c-header: choose one\n"},
      {false, "--library /nonexistent/lib.so list",
       "brellis-host: cannot load /nonexistent/lib.so"},
      {true, "check", "tarnfeld-flash: CAPSULE is required\n"},
      {true, "--frobnicate check x.cap",
       "tarnfeld-flash: The following argument was not expected: --frobnicate\n"},
      {true, "make-capsule /nonexistent/i.bin /tmp", "tarnfeld-flash: the capsule /tmp is a "},
      // Arguments and file names that are not UTF-8 are shown with those bytes as \xHH, in
      // the line and in the document alike.
      {false, "get " + Quote("\xff\xc3"),
       "brellis-host: ID: not an item id (up to eight hexadecimal digits): \"\\xff\\xc3\"\n"},
      // A pasted page where an argument goes is quoted by its start, in one short line.
      {false, "get " + std::string(5000, '1'),
       "brellis-host: ID: not an item id (up to eight hexadecimal digits): \"" +
           std::string(37, '1') + "...\"\n"},
      {false, "--board " + Quote("/nonexistent/\xe9t\xe9.json") + " list",
       "brellis-host: the board profile /nonexistent/\\xe9t\\xe9.json cannot be used: "},
      {true, "check " + Quote("/nonexistent/\xff.cap"),
       "tarnfeld-flash: cannot open /nonexistent/\\xff.cap: "},
      // A word where the subcommand goes that names none is named, with the ones there are.
      {true, "erase",
       "tarnfeld-flash: erase is not a subcommand of tarnfeld-flash; the subcommands are check, "
       "update, info, verify, areas, history, backup, make-capsule or dump-image\n"},
      {false, "--trace erase x", "brellis-host: erase is not a subcommand of brellis-host; the "
                                 "subcommands are list, get, "},
      {true, "", "tarnfeld-flash: A subcommand is required\n"},
  };
  for (const Case &c : cases) {
    if (c.flash && !HasFlashTool()) continue;
    SCOPED_TRACE(c.arguments);
    ToolRun text = Tool(c.flash, c.arguments);
    EXPECT_EQ(text.exitCode, 2) << text.Both();
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err.rfind(c.line, 0), 0u) << text.err;
    EXPECT_EQ(std::count(text.err.begin(), text.err.end(), '\n'), 1) << "one line: " << text.err;
    ToolRun json = Tool(c.flash, "--json " + c.arguments);
    EXPECT_EQ(json.exitCode, 2) << json.Both();
    EXPECT_EQ(json.err, text.err);
    nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["exitStatus"], 2);
    const std::string kind = document["errorKind"];
    EXPECT_TRUE(kind == "usage" || kind == "file") << kind;
    const std::string message = document["error"];
    EXPECT_NE(text.err.find(message), std::string::npos) << message;
  }
}

// Which of a tool's options each subcommand uses, as a user reads it in the help: any other
// pairing is refused before anything is read (exit 2, one line naming both), and so is an
// option that does nothing without another (--no-wait without the file it would wait for).
TEST(ToolCommandLines, EveryToolOptionASubcommandDoesNotUseIsRefusedNamingBoth) {
  support::ScratchDirectory scratch;
  struct Option {
    std::string name, value, usedBy, needs;
  };
  struct ToolCase {
    bool flash;
    std::vector<std::pair<std::string, std::string>> commands;  // name, its arguments
    std::vector<Option> options;
  };
  const std::string file = scratch.At("f"), out = scratch.At("out");
  const std::string library = "check update info verify areas backup";
  const std::string board = library + " dump-image";
  const ToolCase tools[] = {
      {false,
       {{"list", ""}, {"get", "10080003"}, {"set", "10080003 1"}, {"save", out}, {"diff", file},
        {"apply", file}, {"sensors", ""}, {"watch", ""}, {"serve", ""}},
       {{"--library", file, "*", ""},
        {"--board", file, "*", ""},
        {"--board-state", out, "*", ""},
        {"--no-wait", "", "*", "--board-state"},
        {"--trace", "", "*", ""},
        {"--json", "", "list get set save diff apply sensors watch", ""},
        {"--cost", "", "list", ""},
        {"--driver", "sim", "*", ""},
        {"--record", out, "*", ""},
        {"--root", "/", "*", ""},
        {"--allow-writes", "", "*", ""},
        {"--force-board", "", "*", ""}}},
      {true,
       {{"check", file}, {"update", file}, {"info", ""}, {"verify", file}, {"areas", ""},
        {"history", ""}, {"backup", out}, {"make-capsule", file + " " + out}, {"dump-image", out}},
       {{"--library", file, library, ""},
        {"--caller-id", "5", library, ""},
        {"--flags", "0", library, ""},
        {"--board", file, board, ""},
        {"--flash-image", out, board + " history", ""},
        {"--no-wait", "", board, "--flash-image"},
        {"--no-secure-flashing", "", board, ""},
        {"--json", "", "*", ""},
        {"--driver", "sim", board + " history", ""},
        {"--record", out, library, ""},
        {"--root", "/", board, ""},
        {"--allow-writes", "", board, ""},
        {"--force-board", "", board, ""},
        {"--yes", "", "update", ""},
        {"--history", out, "update history", ""}}},
  };
  size_t refusals = 0;
  for (const ToolCase &tool : tools) {
    if (tool.flash && !HasFlashTool()) continue;
    for (const Option &option : tool.options)
      for (const auto &[command, arguments] : tool.commands) {
        const bool used = option.usedBy == "*" ||
                          (" " + option.usedBy + " ").find(" " + command + " ") != std::string::npos;
        if (used && option.needs.empty()) continue;
        const std::string given = option.name + (option.value.empty() ? "" : " " + option.value);
        SCOPED_TRACE(given + " " + command);
        ToolRun run = Tool(tool.flash, given + " " + command + " " + arguments);
        EXPECT_EQ(run.exitCode, 2) << run.Both();
        if (option.name != "--json") {
          EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind(option.name + " goes with ", run.err.find(' ') + 1),
                  run.err.find(' ') + 1)
            << run.err;
        const std::string says = used ? option.needs + " only; without it " + command
                                      : "; " + command;
        EXPECT_NE(run.err.find(says + " does not use it\n"), std::string::npos) << run.err;
        ++refusals;
      }
  }
  EXPECT_GT(refusals, 20u);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path())) << "a refused run wrote a file";
}

// --version: the package's version on its first line, then what the tool's library says of
// itself, one line each; under --json the same as one document. No subcommand is needed.
TEST(ToolCommandLines, VersionNamesThePackageAndTheLibrary) {
  const std::string version = PACKAGE_VERSION;
  ToolRun host = Host("--version");
  EXPECT_EQ(host.exitCode, 0) << host.Both();
  EXPECT_EQ(host.out, "brellis-host " + version +
                          "\nThe plug-in registers 80 items on the simulated board.\n");
  ToolRun hostJson = Host("--version --json");
  ASSERT_EQ(hostJson.exitCode, 0) << hostJson.Both();
  EXPECT_EQ(nlohmann::json::parse(hostJson.out),
            nlohmann::json({{"program", "brellis-host"}, {"version", version}, {"items", 80}}));
  if (!HasFlashTool()) return;
  ToolRun flash = Tool(true, "--version");
  EXPECT_EQ(flash.exitCode, 0) << flash.Both();
  EXPECT_EQ(flash.out, "tarnfeld-flash " + version +
                           "\nFlash library for KESTA-Q710R-LX-M2 (ZORV), version 20.14 of "
                           "10/17/2022\n");
  ToolRun flashJson = Tool(true, "--json --version");
  ASSERT_EQ(flashJson.exitCode, 0) << flashJson.Both();
  EXPECT_EQ(nlohmann::json::parse(flashJson.out)["library"],
            "Flash library for KESTA-Q710R-LX-M2 (ZORV), version 20.14 of 10/17/2022");
  EXPECT_EQ(nlohmann::json::parse(flashJson.out)["version"], version);
}

// Commands that only write a file print a document of what they wrote under --json.
TEST(ToolCommandLines, FileWritingCommandsKeepJson) {
  if (!HasFlashTool()) GTEST_SKIP() << "no flash tool in this build";
  support::ScratchDirectory scratch;
  ToolRun dump = Tool(true, "--json dump-image " + scratch.At("image.bin"));
  ASSERT_EQ(dump.exitCode, 0) << dump.Both();
  nlohmann::json dumped = nlohmann::json::parse(dump.out);
  EXPECT_EQ(dumped["command"], "dump-image");
  EXPECT_EQ(dumped["wrote"], (scratch.Path() / "image.bin").string());
  EXPECT_EQ(dumped["bytes"], 16u << 20);
  ToolRun make =
      Tool(true, "make-capsule --json " + scratch.At("image.bin") + " " + scratch.At("c.cap"));
  ASSERT_EQ(make.exitCode, 0) << make.Both();
  nlohmann::json made = nlohmann::json::parse(make.out);
  EXPECT_EQ(made["command"], "make-capsule");
  EXPECT_EQ(made["bytes"], 0x1001000);
  // A name that is not UTF-8 is written as given and reported with its bytes shown.
  ToolRun odd = Tool(true, "--json make-capsule " + scratch.At("image.bin") + " " +
                               scratch.At("c\xff.cap"));
  ASSERT_EQ(odd.exitCode, 0) << odd.Both();
  EXPECT_EQ(nlohmann::json::parse(odd.out)["wrote"], (scratch.Path() / "c\\xff.cap").string());
  EXPECT_TRUE(std::filesystem::exists(scratch.Path() / "c\xff.cap"));
  ToolRun text =
      Tool(true, "make-capsule " + scratch.At("image.bin") + " " + scratch.At("d\xff.cap"));
  ASSERT_EQ(text.exitCode, 0) << text.Both();
  EXPECT_EQ(text.out, "Wrote capsule " + (scratch.Path() / "d\\xff.cap").string() + ".\n");
}

// The flash library given to the host is named for what it is, from its exports, before it is
// loaded (its initialisers are not run); the flash tool's side is among its own tests.
TEST(ToolCommandLines, TheOtherToolsLibraryIsNamedAsSuch) {
#ifdef TARNFELD_FLASH_TOOL
  ToolRun host = Host("--library " + Quote(TARNFELD_LIBRARY_PATH) + " list");
  EXPECT_EQ(host.exitCode, 2) << host.Both();
  EXPECT_NE(host.err.find("is not the plug-in: it has no mainA export"), std::string::npos)
      << host.err;
#endif
}

}  // namespace
