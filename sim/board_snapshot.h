// A byte snapshot of the state every device model holds, and the differences between two.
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
struct BoardSnapshot {
  std::map<std::string, std::vector<uint8_t>> parts;
};

// Takes the board's lock while it copies.
BoardSnapshot TakeSnapshot(Board &board);
// A line per part added, removed or changed, naming the first bytes that differ; empty
// when the two copies are the same.
std::vector<std::string> SnapshotChanges(const BoardSnapshot &before,
                                         const BoardSnapshot &after);

}  // namespace sim
