// The simulated board's persistent state in a JSON file, so that settings survive between runs
// of a tool: one section per device model, listed in board_state_sections.cpp.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "sim/board.h"

namespace tools {

// Applies the file's sections to a board that has its default profile installed.
// A missing file leaves the defaults; a malformed one throws FileError.
void LoadBoardState(const std::string &path, sim::Board &board);
// Writes every section; sections of the file that this build does not know are kept. A file
// that already holds exactly that is not written.
void SaveBoardState(const std::string &path, const sim::Board &board);

// The document itself, for tests and for tools that keep it elsewhere.
nlohmann::json BoardStateJson(const sim::Board &board, nlohmann::json previous = {});
void ApplyBoardState(const nlohmann::json &state, sim::Board &board);
// The running simulated board's state document.
nlohmann::json SimulatedBoardState();

}  // namespace tools
