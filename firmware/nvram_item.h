// Value items whose home is one field of a firmware variable, read and written through the
// BIOS mailbox, and the constructors that bind them to the board's setup variables.
// Item classes of the groups derive from C_NVRAM_ITEM and add their own GetItem or SetItem.
#pragma once
#include <stdint.h>

#include "framework/item.h"

// C_VALUE_ITEM whose ReadValue and WriteValue reach fieldSize bytes at fieldOffset of the
// variable named variableName with the GUID vendorGuid. Slots: GetInfo, GetItem, SetItem
// (those of C_VALUE_ITEM: cached read, store on OPERATION_SAVE), ReadValue, WriteValue.
class C_NVRAM_ITEM : public C_VALUE_ITEM {
 public:
  // variableName: zero-terminated 16-bit characters; vendorGuid: 16 bytes; both constant data
  // that outlives the item. fieldSize 1, 2 or 4.
  C_NVRAM_ITEM(const ItemDescriptor *descriptor, const uint16_t *variableName,
               const uint8_t *vendorGuid, uint32_t fieldSize, uint32_t fieldOffset);
  // The field, masked to fieldSize (1: low 8 bits, 2: low 16 bits, otherwise all 32).
  void ReadValue(uint32_t *value) override;
  // The value unchanged; the firmware writes fieldSize bytes of it.
  void WriteValue(uint32_t value) override;

 protected:
  const uint8_t *vendorGuid_;
  const uint16_t *variableName_;
  uint32_t fieldOffset_;
  uint32_t fieldSize_;
};

// The "Setup" item: a C_NVRAM_ITEM on "Setup" with the setup GUID.
class C_SETUP_ITEM : public C_NVRAM_ITEM {
 public:
  C_SETUP_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset);
};

// The fan setup item: a C_NVRAM_ITEM on "ZorvQuilloSetupData" with the setup GUID.
class C_FAN_SETUP_ITEM : public C_NVRAM_ITEM {
 public:
  C_FAN_SETUP_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset);
};
