#include "fuzz/support/board_faults.h"

namespace fuzzing {

void FreshBoard() { sim::InstallDefaultBoard(sim::board()); }

void DropBoard() { sim::board().Reset(); }

void ArmBoardFault(Script &script, sim::Board &board) {
  switch (script.Pick(5)) {
    case 0:
      board.memory.FailMappingNumber(1 + script.U8());
      break;
    case 1: {
      // Every mapping that starts where a region of the board starts: each device's
      // first mapping, whatever devices the board has.
      const auto &regions = board.memory.Regions();
      if (!regions.empty()) board.memory.FailMappingAt(regions[script.Pick(regions.size())]->base);
      break;
    }
    case 2:
      board.allocator.FailAllocationNumber(1 + script.U8() % 16);
      break;
    case 3:
      board.system.service = static_cast<sim::FirmwareTableService>(script.Pick(3));
      break;
    case 4:
      board.system.kernel32Loadable = false;
      break;
  }
}

}  // namespace fuzzing
