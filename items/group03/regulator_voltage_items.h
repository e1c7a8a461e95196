// Board voltages made outside the processor: the CPU voltage regulator's core and graphics
// rails, three rails of the second SMBus device, and four rails switched by chipset pads.
// A GetItem or SetItem of an SMBus rail in which any transaction failed answers RESULT_FAILED
// (a value is never made from a read that failed); a SetItem still sends all its writes.
#pragma once
#include <stdint.h>

#include "firmware/ocmr_items.h"

// A rail of the CPU voltage regulator ("Actual VRM Core Voltage", "CPU Graphics Voltage").
// Built as an OCMR settings item but never reads or writes the variable. The regulator's
// mode registers are read once, at load; the rail is then in fixed mode (value v is
// 600 + 5 v mV) or offset mode (value v is (v - 127) x 5 mV). Never takes the Global Lock;
// every register access is one SMBus transaction of its own.
// Constructor arguments after the descriptor: variable size, variable offset, modeCommand1,
// modeCommand2, voltageCommand (the fixed-mode voltage register of the first variant).
class VOLTAGE : public C_OCMR_SETTINGS_ITEM {
 public:
  static constexpr uint32_t FIXED_CODE_BASE = 71;     // fixed-mode code of 600 mV
  static constexpr uint32_t OFFSET_INDEX_BIAS = 127;  // offset-mode value of no offset

  VOLTAGE(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset,
          uint8_t modeCommand1, uint8_t modeCommand2, uint8_t voltageCommand);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;

 private:
  bool IsGraphicsRail() const;
  bool IsFixedMode(uint8_t variant) const;
  // A read, change and write of one register; the cached mode byte follows what the mode
  // registers accept. False when the read failed (nothing is written then); a refused write
  // clears *allWritten.
  bool ChangeBits(uint8_t address, uint8_t reg, uint8_t set, uint8_t clear, bool *allWritten);
  // The writes of one SetItem; false when a read stopped them, *allWritten cleared when the
  // regulator refused one of them.
  bool ApplyFirstVariant(uint8_t address, uint32_t value, bool *allWritten);
  bool ApplyOtherVariant(uint8_t address, uint32_t value, bool *allWritten);

  uint8_t modeCommand1_;
  uint8_t modeCommand2_;
  uint8_t voltageCommand_;
  uint32_t defaultIndex_;
  uint32_t itemId_;
  // Read once at load, then kept in step with what SetItem writes; shared between host
  // threads, so read and written with relaxed atomics.
  uint8_t ModeValue1;
  uint8_t ModeValue2;
};

// A rail of the second SMBus device ("DRAM Voltage", "CPU Input Voltage", "PLL Termination
// Voltage"): its data register holds a sign-and-magnitude count of steps from the default
// (bit 7: below it). OPERATION_SAVE stores value + 1 in the OCMR settings variable.
// Constructor arguments after the descriptor: variable size, variable offset, slaveAddress
// (the 8-bit address byte), dataRegister.
class C_MISC_VOLTAGE : public C_OCMR_SETTINGS_ITEM {
 public:
  C_MISC_VOLTAGE(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset,
                 uint8_t slaveAddress, uint8_t dataRegister);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;

 private:
  uint8_t Device() const { return (slaveAddress_ >> 1) & 0x7F; }

  uint8_t slaveAddress_;
  uint8_t dataRegister_;
  uint32_t defaultIndex_;
};

// A two-level rail switched by one chipset pad, chosen by the item id: value 1 is the pad
// as an input that sees a high level, value 0 the pad driving. OPERATION_SAVE stores
// value + 1 in the OCMR settings variable. Constructor arguments: variable size and offset.
class C_GPIO_VOLTAGE : public C_OCMR_SETTINGS_ITEM {
 public:
  C_GPIO_VOLTAGE(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;

 private:
  uint32_t Pad() const;
};
