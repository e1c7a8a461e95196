// A copy of the state every device model holds, and the differences between two copies.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class Board;

// One entry per part of the board, named for the failure message: each physical memory
// region that is not request traffic, each firmware variable (data, then attributes), each
// MSR of the MSR file, each model's Board::stateReporters entry, each port device that
// describes its registers (PortDevice::State).
struct BoardState {
  std::map<std::string, std::vector<uint8_t>> parts;
};

// Takes the board's lock while it copies.
BoardState CaptureState(Board &board);
// A line per part added, removed or changed, naming the first bytes that differ; empty
// when the two copies are the same.
std::vector<std::string> StateChanges(const BoardState &before, const BoardState &after);

}  // namespace sim
