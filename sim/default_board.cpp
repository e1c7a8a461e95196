/*
 * Resets the board, then installs the default models, all under its lock.
 */
#include "sim/board.h"

namespace sim {

void InstallDefaultBoard(Board &b) {
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  b.Reset();
  InstallFirmwareModels(b);
  InstallFlashModels(b);
  InstallBusModels(b);
  InstallCpuModels(b);
}

}  // namespace sim
