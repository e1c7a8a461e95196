// The flash side of the default board: SPI flash, secure load, flash and variable services.
#include "sim/board.h"

namespace sim {

void InstallFlashModels(Board &) {}

}  // namespace sim
