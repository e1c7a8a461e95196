#include "firmware/nvram_item.h"

#include "firmware/bios_mailbox.h"
#include "firmware/firmware_variables.h"

C_NVRAM_ITEM::C_NVRAM_ITEM(const ItemDescriptor *descriptor, const uint16_t *variableName,
                           const uint8_t *vendorGuid, uint32_t fieldSize, uint32_t fieldOffset)
    : C_VALUE_ITEM(descriptor),
      vendorGuid_(vendorGuid),
      variableName_(variableName),
      fieldOffset_(fieldOffset),
      fieldSize_(fieldSize) {}

void C_NVRAM_ITEM::ReadValue(uint32_t *value) {
  uint32_t field =
      firmware::ReadFirmwareVariable(variableName_, vendorGuid_, fieldOffset_, fieldSize_);
  // The mailbox answers with a full 32-bit word, so bytes beyond the field are cut off: 0x1234
  // with size 1 gives 0x34. Size 4 passes unchanged.
  if (fieldSize_ == 1)
    field &= 0xFF;
  else if (fieldSize_ == 2)
    field &= 0xFFFF;
  *value = field;
}

void C_NVRAM_ITEM::WriteValue(uint32_t value) {
  firmware::WriteFirmwareVariable(variableName_, vendorGuid_, fieldOffset_, fieldSize_, value);
}

C_SETUP_ITEM::C_SETUP_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize,
                           uint32_t fieldOffset)
    : C_NVRAM_ITEM(descriptor, firmware::kSetupName.units, firmware::kSetupGuid, fieldSize,
                   fieldOffset) {}

C_FAN_SETUP_ITEM::C_FAN_SETUP_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize,
                                   uint32_t fieldOffset)
    : C_NVRAM_ITEM(descriptor, firmware::kFanSetupName.units, firmware::kSetupGuid, fieldSize,
                   fieldOffset) {}
