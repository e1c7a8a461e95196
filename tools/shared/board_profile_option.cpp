/*
 * Registers --board, then builds the starting board from the path it fills: default first, profile
 * on top, with profile errors rethrown as FileError.
 */
#include "tools/shared/board_profile_option.h"

#include "sim/board_profile.h"
#include "tools/shared/command_line.h"
#include "tools/shared/exit_codes.h"

namespace tools {

void AddBoardProfileOption(CLI::App &app, std::string &path) {
  // CLI11 keeps a reference to path and fills it while parsing, so the string must live until
  // then.
  app.add_option("--board", path,
                 "Simulated board: start from the board this profile describes (JSON, see "
                 "boards/ and docs/simulated-board.md)")
      ->check(FileName());
}

void ApplyBoardProfileFile(const std::string &path, const DriverOptions &driver,
                           sim::Board &board) {
  // An empty path returns before the driver check, so a run without --board works on every driver.
  if (path.empty()) return;
  // A profile changes the simulated board only; on another backend it would be ignored
  // without a word.
  if (!driver.Is(DriverKind::Sim))
    throw UsageError("--board describes the simulated board; it does not go with --driver " +
                     driver.driver);
  try {
    sim::LoadBoardProfile(board, path);
  } catch (const sim::BoardProfileError &e) {
    throw FileError(e.what());
  }
}

sim::Board &FreshBoard(const std::string &path, const DriverOptions &driver) {
  sim::Board &board = sim::board();
  sim::InstallDefaultBoard(board);
  ApplyBoardProfileFile(path, driver, board);
  return board;
}

}  // namespace tools
