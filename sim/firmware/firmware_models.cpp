// The firmware side of the default board: ACPI tables and the variable store.
#include "sim/board.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/variable_store.h"

namespace sim {

void InstallFirmwareModels(Board &b) {
  b.Add(std::make_shared<AcpiTables>(b));
  b.Add(std::make_shared<VariableStore>());
}

}  // namespace sim
