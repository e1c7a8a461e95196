// Board profiles: a JSON document that describes the simulated board a run starts from
// (readings, processor, graphics, regulator, firmware variables and firmware behaviour),
// applied on top of the default board. The format is in docs/simulated-board.md.
#pragma once
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>

namespace sim {

class Board;

inline constexpr int kBoardProfileVersion = 1;

// A profile that cannot be applied: malformed, another version, an unknown field (the
// message names every one), or a value the board cannot take.
class BoardProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Changes a board that has its default profile installed. The whole document is checked
// before the board is touched, so a refused profile leaves the board as it was.
void ApplyBoardProfile(Board &board, const nlohmann::json &profile);
// The same from a file; a file that cannot be read or parsed is a BoardProfileError too.
void LoadBoardProfile(Board &board, const std::string &path);

}  // namespace sim
