// tarnfeld-flash: checks, writes and backs up the board's firmware through the flash library,
// on the board of the chosen driver (the simulated board unless told otherwise).
#include <CLI/CLI.hpp>
#include <string>

#include "tarnfeld/flash_library.h"
#include "tools/shared/board_profile_option.h"
#include "tools/shared/command_line.h"
#include "tools/shared/driver_session.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/number_parser.h"
#include "tools/tarnfeld-flash/flash_commands.h"
#include "tools/tarnfeld-flash/flash_text.h"

int main(int argc, char **argv) {
  CLI::App app{
      "Checks, writes and backs up the KESTA-Q710R-LX-M2 firmware through the flash "
      "library, on " +
      tools::DriverInUse(argc, argv) + "."};
  tools::PrepareApp(app, "tarnfeld-flash");
  app.require_subcommand(1);
  tools::FlashOptions options;
  std::string callerId = "0x0100", flags = "0", input, output;
  app.add_option("--library", options.library,
                 "The flash library (default: ../lib/libtarnfeld.so "
                 "beside this program's directory)");
  app.add_option("--caller-id", callerId,
                 "Caller id written to TELM_caller_id (decimal, or hexadecimal after 0x)")
      ->capture_default_str();
  app.add_option("--flags", flags, "Flags word for the check and update calls")
      ->capture_default_str();
  tools::AddBoardProfileOption(app, options.board);
  app.add_option("--flash-image", options.flashImage,
                 "Simulated board: start from the flash image in this file, if it exists, and "
                 "keep the flash's contents in it afterwards")
      ->check(tools::FileName());
  app.add_flag("--no-wait", options.noWait,
               "When another run holds the --flash-image file, stop at once (exit 2) instead "
               "of waiting for it");
  app.add_flag("--no-secure-flashing", options.noSecureFlashing,
               "Simulated board: the firmware does not enforce secure flashing (allows backup)");
  app.add_flag("--json", options.json, "Print one JSON document instead of text and progress");
  tools::AddDriverOptions(app, options.driver);
  app.add_flag("--yes", options.yes,
               "linux driver with --allow-writes: write the real flash without asking");

  auto *check = app.add_subcommand("check", "Validate a capsule and count the blocks to write");
  check->add_option("CAPSULE", input, "Capsule file")->required();
  bool changedBlocksOnly = false;
  const char *changedHelp =
      "Write only the 4 KiB blocks that differ from the installed flash (the check counts "
      "those), instead of every changed area whole";
  check->add_flag("--changed-blocks-only", changedBlocksOnly, changedHelp);
  auto *update = app.add_subcommand("update", "Check a capsule, then write it into the flash");
  update->add_option("CAPSULE", input, "Capsule file")->required();
  update->add_flag("--changed-blocks-only", changedBlocksOnly, changedHelp);
  update->add_flag("--verify", options.verifyAfter,
                   "After a successful update, verify the flash against the capsule");
  app.add_option("--history", options.history,
                 "The update history: one JSON line per update (default: beside --flash-image "
                 "on the simulated board; under the linux driver "
                 "$XDG_STATE_HOME/tarnfeld-flash/history.jsonl)")
      ->check(tools::FileName());
  auto *info = app.add_subcommand(
      "info", "The installed firmware as the library sees it; with a file, the file's and "
              "whether the library would take it");
  info->add_option("FILE", input, "Capsule or 16 MiB image");
  auto *verify = app.add_subcommand(
      "verify", "Compare the installed flash with a file, area by area (exit 1 when an area an "
                "update writes differs)");
  verify->add_option("FILE", input, "Capsule or 16 MiB image")->required();
  std::vector<std::string> areaFiles;
  std::string svg;
  auto *areas = app.add_subcommand(
      "areas", "The flash plan; with one file its areas against the installed flash, with two "
               "against each other");
  areas->add_option("FILES", areaFiles, "Up to two capsules or 16 MiB images")->expected(0, 2);
  areas->add_option("--svg", svg, "Also draw the 16 MiB flash as a bar of its areas into OUT")
      ->check(tools::FileName());
  auto *history = app.add_subcommand("history", "Print the updates recorded for this board");
  auto *backup = app.add_subcommand("backup", "Read the installed firmware into a file");
  backup->add_option("FILE", output, "Output file")->required();
  auto *make = app.add_subcommand("make-capsule", "Wrap a 16 MiB flash image in a capsule header");
  make->add_option("IMAGE", input, "16 MiB flash image")->required();
  make->add_option("OUT", output, "Capsule file to write")->required();
  auto *dump =
      app.add_subcommand("dump-image", "Write the simulated board's installed flash image");
  dump->add_option("OUT", output, "Image file to write")->required();

  return tools::RunCommandLine(app, argc, argv, [&] {
    options.callerId = tools::RequireNumber(callerId, "--caller-id");
    options.flags = tools::RequireNumber(flags, "--flags");
    if (const std::string why = tools::FlagsRefusal(options.flags); !why.empty())
      throw tools::UsageError(why);
    tools::FlashFiles files;
    if (*check || *update || *info || *verify) files.capsule = input;
    if (*areas) {
      if (!areaFiles.empty()) files.capsule = areaFiles[0];
      if (areaFiles.size() > 1) files.image = areaFiles[1];
      files.output = svg;
      files.outputRole = "--svg";
    }
    if (*make) files.image = input;
    if (!*areas) files.output = output;
    if (*backup) files.outputRole = "FILE";
    tools::RequireDistinctFlashFiles(options, files);
    if (changedBlocksOnly) options.flags |= UPDATE_FLAG_CHANGED_BLOCKS_ONLY;
    if (*make) return tools::MakeCapsuleFile(input, output, options.json);
    if (*dump) return tools::DumpInstalledImage(options, output);
    if (*check) return tools::CheckCapsule(options, input);
    if (*info) return tools::ShowInfo(options, input);
    if (*verify) return tools::VerifyFirmware(options, input);
    if (*areas) return tools::ShowAreas(options, areaFiles, svg);
    if (*history) return tools::ShowHistory(options);
    if (*update) return tools::UpdateFirmware(options, input);
    return tools::BackupFirmware(options, output);
  });
}
