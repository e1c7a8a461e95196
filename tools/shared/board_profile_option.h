// --board FILE, which both tools take: the simulated board a run starts from, described by a
// board profile (sim/board_profile.h), applied before any --board-state or --flash-image.
#pragma once
#include <string>

#include "sim/board.h"
#include "tools/shared/driver_session.h"

// The command-line parser's own header is for the sources that add the options.
namespace CLI {
class App;
}  // namespace CLI

namespace tools {

void AddBoardProfileOption(CLI::App &app, std::string &path);

// Applies the profile to a board with its default profile installed; nothing when path is
// empty. A profile that cannot be read or applied is a FileError, and a profile given for a
// backend other than the simulated board a UsageError.
void ApplyBoardProfileFile(const std::string &path, const DriverOptions &driver,
                           sim::Board &board);
// The simulated board a run starts from: the default board, then the profile of `path`.
sim::Board &FreshBoard(const std::string &path, const DriverOptions &driver);

}  // namespace tools
