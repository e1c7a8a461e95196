// Load-line calibration of the CPU voltage regulator's core and graphics rails: seven levels,
// set and read on the regulator over SMBus under the ACPI Global Lock, which the firmware
// takes around its own use of the bus.
#pragma once
#include <stdint.h>

#include "firmware/nvram_item.h"

// The stored level of the OCMR settings variable seeds the answer once, at load; afterwards
// the regulator is the level's only home (SetItem never writes the variable and ignores the
// operation bits). Which registers hold the level depends on the regulator variant: variant 1
// keeps a code in bits 2:0 of one register per rail; the others (and an unknown variant) keep
// a byte, in two registers for the core rail and one for the graphics rail.
// Constructor arguments after the descriptor: field size, field offset, the variable's name
// and GUID, and whether the stored byte is the level plus one.
class C_LOADLINE_ITEM : public C_NVRAM_ITEM {
 public:
  static constexpr uint32_t kLevels = 7;      // "Level 1" to "Level 7"
  static constexpr uint32_t kByteLevels = 8;  // the byte table's one level more
  static constexpr uint8_t LoadlineCodeTable[kLevels] = {7, 6, 5, 4, 3, 2, 1};
  static constexpr uint8_t LoadlineByteTable[kByteLevels] = {0xEE, 0xCC, 0x99, 0x88,
                                                             0x66, 0x44, 0x22, 0x00};

  C_LOADLINE_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset,
                  const uint16_t *variableName, const uint8_t *vendorGuid, uint32_t storedPlusOne);
  // The level read from the regulator, or currentLevel when its registers match no level.
  // RESULT_FAILED (currentLevel kept) when a register cannot be read; result untouched when
  // the Global Lock cannot be taken.
  void GetItem(ItemStatus *status) override;
  // RESULT_FAILED for a level beyond the variant's table, when the register to change cannot
  // be read (nothing is written then), or when the regulator refused a write (the others are
  // still sent); result untouched without the Global Lock.
  void SetItem(ItemStatus *status) override;

 private:
  bool IsGraphicsRail() const;
  // Under the Global Lock: the level the registers hold (currentLevel when none matches);
  // false when a read failed.
  bool ReadLevel(uint8_t variant, uint8_t address, uint32_t *level);
  bool WriteLevel(uint8_t variant, uint8_t address, uint32_t level);

  uint32_t currentLevel;  // host threads share it: relaxed atomics
};
