#include "firmware/ocmr_items.h"

#include "firmware/firmware_variables.h"
#include "platform/debug_trace.h"

C_OCMR_SETTINGS_ITEM::C_OCMR_SETTINGS_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize,
                                           uint32_t fieldOffset)
    : C_NVRAM_ITEM(descriptor, firmware::kOcmrSettingsName.units, firmware::kOcmrGuid, fieldSize,
                   fieldOffset) {}

C_OCMR_AP_DATA_ITEM::C_OCMR_AP_DATA_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize,
                                         uint32_t fieldOffset)
    : C_NVRAM_ITEM(descriptor, firmware::kOcmrApDataName.units, firmware::kOcmrGuid, fieldSize,
                   fieldOffset) {}

C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK(const ItemDescriptor *descriptor, uint32_t fieldSize,
                                   uint32_t fieldOffset)
    : C_OCMR_SETTINGS_ITEM(descriptor, fieldSize, fieldOffset) {
  platform::DebugTrace("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");
}

void C_OCMR_ITEM_BCLK::GetItem(ItemStatus *status) { status->result = RESULT_DONE; }

void C_OCMR_ITEM_BCLK::SetItem(ItemStatus *status) { status->result = RESULT_DONE; }
