// tarnfeld-flash: checks, writes and backs up the board's firmware through the flash library,
// on the board of the chosen driver (the simulated board unless told otherwise).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "tarnfeld/flash_library.h"
#include "tools/shared/board_profile_option.h"
#include "tools/shared/command_line.h"
#include "tools/shared/command_table.h"
#include "tools/shared/driver_session.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/flash_library.h"
#include "tools/shared/json_output.h"
#include "tools/shared/number_parser.h"
#include "tools/tarnfeld-flash/flash_command_line.h"
#include "tools/tarnfeld-flash/flash_commands.h"
#include "tools/tarnfeld-flash/flash_page.h"
#include "tools/tarnfeld-flash/flash_text.h"

namespace tools {
namespace {

using Context = FlashCommandLine;

// The tool's options, as the rows below name them.
enum : OptionSet {
  kLibrary = 1 << 0,
  kCallerId = 1 << 1,
  kFlags = 1 << 2,
  kBoard = 1 << 3,
  kFlashImage = 1 << 4,
  kNoWait = 1 << 5,
  kNoSecureFlashing = 1 << 6,
  kJson = 1 << 7,
  kDriver = 1 << 8,
  kRecord = 1 << 9,
  kRoot = 1 << 10,
  kAllowWrites = 1 << 11,
  kForceBoard = 1 << 12,
  kYes = 1 << 13,
  kHistory = 1 << 14,
};
// The board and its driver, as every command that sets the board up takes them.
constexpr OptionSet kOnBoard = kBoard | kFlashImage | kNoWait | kNoSecureFlashing | kJson |
                               kDriver | kRecord | kRoot | kAllowWrites | kForceBoard;
// The library too, for the commands that call it.
constexpr OptionSet kWithLibrary = kOnBoard | kLibrary | kCallerId | kFlags;

constexpr ToolOption kToolOptions[] = {
    {"--library", kLibrary},
    {"--caller-id", kCallerId},
    {"--flags", kFlags},
    {"--board", kBoard},
    {"--flash-image", kFlashImage},
    {"--no-wait", kNoWait, kFlashImage},
    {"--no-secure-flashing", kNoSecureFlashing},
    {"--json", kJson},
    {"--driver", kDriver},
    {"--record", kRecord},
    {"--root", kRoot},
    {"--allow-writes", kAllowWrites},
    {"--force-board", kForceBoard},
    {"--yes", kYes},
    {"--history", kHistory},
};

void AddOptions(CLI::App &app, Context &c) {
  FlashOptions &options = c.options;
  app.add_option("--library", options.library,
                 "The flash library (default: ../lib/libtarnfeld.so "
                 "beside this program's directory)");
  app.add_option("--caller-id", c.callerId,
                 "Caller id written to TELM_caller_id (decimal, or hexadecimal after 0x)")
      ->capture_default_str();
  app.add_option("--flags", c.flags, "Flags word for the check and update calls")
      ->capture_default_str();
  AddBoardProfileOption(app, options.board);
  app.add_option("--flash-image", options.flashImage,
                 "Simulated board: start from the flash image in this file, if it exists, and "
                 "keep the flash's contents in it afterwards")
      ->check(FileName());
  app.add_flag("--no-wait", options.noWait,
               "When another run holds the --flash-image file, stop at once (exit 2) instead "
               "of waiting for it");
  app.add_flag("--no-secure-flashing", options.noSecureFlashing,
               "Simulated board: the firmware does not enforce secure flashing (allows backup)");
  app.add_flag("--json", options.json, "Print one JSON document instead of text and progress");
  AddDriverOptions(app, options.driver);
  app.add_flag("--yes", options.yes,
               "linux driver with --allow-writes: write the real flash without asking");
  app.add_option("--history", options.history,
                 "The update history: one JSON line per update (default: beside --flash-image "
                 "on the simulated board; under the linux driver "
                 "$XDG_STATE_HOME/tarnfeld-flash/history.jsonl)")
      ->check(FileName());
}

constexpr const char *kChangedHelp =
    "Write only the 4 KiB blocks that differ from the installed flash (the check counts "
    "those), instead of every changed area whole";

// flashrom's defaults: only the blocks that differ, verified after writing.
int RunUpdate(Context &c) {
  if (c.allBlocks && c.changedBlocksOnly)
    throw UsageError("--all-blocks and --changed-blocks-only contradict each other");
  if (c.allBlocks && (c.options.flags & UPDATE_FLAG_CHANGED_BLOCKS_ONLY) != 0)
    throw UsageError("--all-blocks contradicts --flags with UPDATE_FLAG_CHANGED_BLOCKS_ONLY");
  if (c.verify && c.noVerify) throw UsageError("--verify and --no-verify contradict each other");
  if (!c.allBlocks) c.options.flags |= UPDATE_FLAG_CHANGED_BLOCKS_ONLY;
  c.options.verifyAfter = !c.noVerify;
  c.options.verifyAsked = c.verify;
  return UpdateFirmware(c.options, c.input);
}

// Each row: name, help, its own arguments, the tool's options it uses, the files it reads and
// writes (its arguments' names), whether it asks before writing, and what runs it.
constexpr Command<Context> kCommands[] = {
    {"check", "Validate a capsule and count the blocks to write",
     [](CLI::App &command, Context &c) {
       command.add_option("CAPSULE", c.input, "Capsule file")->required();
       command.add_flag("--changed-blocks-only", c.changedBlocksOnly, kChangedHelp);
     },
     kWithLibrary, "CAPSULE", "", false,
     [](Context &c) { return CheckCapsule(c.options, c.input); }},
    {"update",
     "Check a capsule, then write the blocks that differ into the flash and verify it",
     [](CLI::App &command, Context &c) {
       command.add_option("CAPSULE", c.input, "Capsule file")->required();
       command.add_flag("--changed-blocks-only", c.changedBlocksOnly,
                        "Write only the 4 KiB blocks that differ from the installed flash (the "
                        "default)");
       command.add_flag("--all-blocks", c.allBlocks,
                        "Write every changed area whole, as the library does without "
                        "UPDATE_FLAG_CHANGED_BLOCKS_ONLY");
       command.add_flag("--verify", c.verify,
                        "Verify the flash against the capsule after a successful update (the "
                        "default), and fail when the installed flash cannot be read");
       command.add_flag("--no-verify", c.noVerify, "Do not verify after the update");
       command.add_flag("--allow-older", c.options.allowOlder,
                        "Install a capsule whose version byte is below the installed firmware's");
     },
     kWithLibrary | kHistory, "CAPSULE", "", true, RunUpdate},
    {"info",
     "The installed firmware as the library sees it; with a file, the file's and whether the "
     "library would take it",
     [](CLI::App &command, Context &c) {
       command.add_option("FILE", c.input, "Capsule or 16 MiB image");
     },
     kWithLibrary, "FILE", "", false, [](Context &c) { return ShowInfo(c.options, c.input); }},
    {"verify",
     "Compare the installed flash with a file, area by area (exit 1 when an area an update "
     "writes differs)",
     [](CLI::App &command, Context &c) {
       command.add_option("FILE", c.input, "Capsule or 16 MiB image")->required();
     },
     kWithLibrary, "FILE", "", false,
     [](Context &c) { return VerifyFirmware(c.options, c.input); }},
    {"areas",
     "The flash plan; with one file its areas against the installed flash, with two against "
     "each other",
     [](CLI::App &command, Context &c) {
       command.add_option("FILES", c.areaFiles, "Up to two capsules or 16 MiB images")
           ->expected(0, 2);
       command.add_option("--svg", c.svg, "Also draw the 16 MiB flash as a bar of its areas into OUT")
           ->check(FileName());
     },
     kWithLibrary, "FILES", "--svg", false,
     [](Context &c) { return ShowAreas(c.options, c.areaFiles, c.svg); }},
    {"history", "Print the updates recorded for this board", nullptr,
     kHistory | kFlashImage | kDriver | kJson, "", "", false,
     [](Context &c) { return ShowHistory(c.options); }},
    {"backup", "Read the installed firmware into a file",
     [](CLI::App &command, Context &c) {
       command.add_option("FILE", c.output, "Output file")->required();
     },
     kWithLibrary, "", "FILE", false,
     [](Context &c) { return BackupFirmware(c.options, c.output); }},
    {"make-capsule", "Wrap a 16 MiB flash image in a capsule header",
     [](CLI::App &command, Context &c) {
       command.add_option("IMAGE", c.input, "16 MiB flash image")->required();
       command.add_option("OUT", c.output, "Capsule file to write")->required();
     },
     kJson, "IMAGE", "OUT", false,
     [](Context &c) { return MakeCapsuleFile(c.input, c.output, c.options.json); }},
    // The driver's options stay for the driver's own refusal: this board is the simulated one.
    {"dump-image", "Write the simulated board's installed flash image",
     [](CLI::App &command, Context &c) {
       command.add_option("OUT", c.output, "Image file to write")->required();
     },
     kOnBoard & ~kRecord, "", "OUT", false,
     [](Context &c) { return DumpInstalledImage(c.options, c.output); }},
};

ToolFiles Files(const Context &c) {
  return {{{"--board", c.options.board}, {"--driver replay:", c.options.driver.ReplayFile()}},
          {{"--flash-image", c.options.flashImage}},
          {{"--record", c.options.driver.record}}};
}

void Begin(Context &c, bool asks) {
  c.options.callerId = RequireNumber(c.callerId, "--caller-id");
  c.options.flags = RequireNumber(c.flags, "--flags");
  if (const std::string why = FlagsRefusal(c.options.flags); !why.empty()) throw UsageError(why);
  if (c.changedBlocksOnly) c.options.flags |= UPDATE_FLAG_CHANGED_BLOCKS_ONLY;
  c.options.asksBeforeWriting = asks;
}

int Version(Context &c) {
  const FlashLibrary library(c.options.library.empty() ? DefaultFlashLibraryPath()
                                                       : c.options.library);
  if (c.options.json)
    PrintJson({{"program", ProgramName()},
               {"version", PackageVersion()},
               {"library", library.Identity()}});
  else
    std::printf("%s %s\n%s\n", ProgramName(), PackageVersion(), library.Identity().c_str());
  return kExitSuccess;
}

constexpr Tool<Context> kTool = {
    "tarnfeld-flash",
    [](int argc, char **argv) {
      return "Checks, writes and backs up the KESTA-Q710R-LX-M2 firmware through the flash "
             "library, on " +
             DriverInUse(argc, argv) + ".";
    },
    AddOptions, kToolOptions, kYes, kCommands, nullptr, Files, Begin, Version,
    kFlashPageSections};

}  // namespace
}  // namespace tools

int main(int argc, char **argv) { return tools::RunTool(tools::kTool, argc, argv); }
