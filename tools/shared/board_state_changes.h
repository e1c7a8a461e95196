// What differs between two captures of the simulated board's state (board_state.h), worded for
// people: the proof that a rollback left nothing changed, or the list of what it left.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tools {

// One line per difference, by its place in the state document: a register of a register file
// ("regulators.cpu[0x1E]: 0x00 before, 0x20 now"), any other field with both values.
std::vector<std::string> BoardStateChanges(const nlohmann::json &before,
                                           const nlohmann::json &after);

}  // namespace tools
