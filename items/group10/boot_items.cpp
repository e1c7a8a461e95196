#include "items/group10/boot_items.h"

#include "firmware/bios_mailbox.h"
#include "firmware/firmware_variables.h"

namespace {
constexpr uint32_t kBootToSetupBit = 0x01;  // EFI_OS_INDICATIONS_BOOT_TO_FW_UI
}  // namespace

void C_BOOT_TO_SETUP_ITEM::SetItem(ItemStatus *status) {
  uint32_t indications = firmware::ReadFirmwareVariable(firmware::kOsIndicationsName.units,
                                                        firmware::kGlobalVariableGuid, 0, 1) &
                         0xFF;
  indications |= kBootToSetupBit;
  firmware::WriteFirmwareVariable(firmware::kOsIndicationsName.units, firmware::kGlobalVariableGuid,
                                  0, 1, indications);
  status->result = RESULT_DONE;
}
