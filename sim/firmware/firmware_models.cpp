// The firmware side of the default board: ACPI tables, the variable store with its default
// contents, the "RAMB" mailbox and its SMI handler, the Global Lock (PM1a event block and
// a firmware agent), PCI configuration space and the chipset's private configuration window.
#include "sim/board.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/default_variables.h"
#include "sim/firmware/global_lock.h"
#include "sim/firmware/pci_space.h"
#include "sim/firmware/variable_store.h"

namespace sim {

void InstallFirmwareModels(Board &b) {
  AcpiTables &acpi = b.Add(std::make_shared<AcpiTables>(b));
  InstallDefaultVariables(b.Add(std::make_shared<VariableStore>()));
  b.Add(std::make_shared<BiosMailboxModel>(b));
  auto pm1a = std::make_shared<Pm1aEventBlock>(acpi.Current().pm1aEventBlock);
  pm1a->Attach(b, pm1a);
  b.Add(pm1a);
  b.Add(std::make_shared<FirmwareLockAgent>(b));
  b.Add(std::make_shared<PciConfigSpace>(b));
}

}  // namespace sim
