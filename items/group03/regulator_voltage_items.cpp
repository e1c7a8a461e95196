#include "items/group03/regulator_voltage_items.h"

#include "buses/pch_gpio.h"
#include "buses/regulator_variant.h"
#include "buses/smbus_controller.h"
#include "platform/debug_trace.h"
#include "platform/device_lock.h"
#include "platform/physical_access.h"

namespace {

constexpr uint32_t kGraphicsVoltageId = 0x03020061;
constexpr uint16_t kIntelVendorId = 0x8086;

// A register read is good when the status above the data byte is clear.
bool ReadRegister(uint8_t device, uint8_t reg, uint8_t *value) {
  uint32_t word = buses::SmbusReadByte(device, reg);
  *value = static_cast<uint8_t>(word);
  return (word >> 8) == 0;
}

// A register write; a refused or unfinished one clears *allWritten but the caller goes on, so
// the regulator sees the same sequence of writes whatever it answers.
void WriteRegister(uint8_t device, uint8_t reg, uint8_t value, bool *allWritten) {
  if (buses::SmbusWriteByte(device, reg, value) != buses::kSmbusSuccess) *allWritten = false;
}

// Registers of one rail on one regulator variant.
struct RailRegisters {
  uint8_t fixedVoltage;   // the fixed-mode code
  uint8_t offsetVoltage;  // the offset-mode count (the first of the copies written)
  uint8_t offsetCopies;   // registers from offsetVoltage on that hold the same count
  // Other variants only: the mode register (bit 0 set in fixed mode, 0 in offset mode)
  // and the register whose bit 0 is cleared in fixed mode.
  uint8_t modeRegister;
  uint8_t fixedClearRegister;
};

// First variant: the offset registers double as the fixed-mode extension above code 0xFF.
constexpr RailRegisters kFirstVariantCore{0x14, 0x07, 4, 0, 0};
constexpr RailRegisters kFirstVariantGraphics{0x32, 0x2B, 2, 0, 0};
// Other variants: the graphics rail sits 0x20 above the core rail, like its voltage
// registers, so that SetItem writes where GetItem reads.
constexpr RailRegisters kOtherVariantCore{0x25, 0x23, 1, 0x24, 0x26};
constexpr RailRegisters kOtherVariantGraphics{0x45, 0x43, 1, 0x44, 0x46};

const RailRegisters &Registers(uint8_t variant, bool graphics) {
  if (variant == 0) return graphics ? kFirstVariantGraphics : kFirstVariantCore;
  return graphics ? kOtherVariantGraphics : kOtherVariantCore;
}

// Fixed-mode range: 600 mV to 1700 mV in 5 mV; offset-mode range: -635 mV to +635 mV.
constexpr uint32_t kFixedMinimum = 600;
constexpr uint32_t kFixedCount = 221;
constexpr uint32_t kOffsetMinimum = 0x00FFFD85;  // -635 as 24-bit two's complement
constexpr uint32_t kOffsetCount = 255;
constexpr uint32_t kRailStep = 5;

constexpr uint8_t kFirstVariantFixedBit = 0x40;     // ModeValue1 bit 6
constexpr uint8_t kFirstVariantExtendBit = 0x20;    // ModeValue2 bit 5: extension registers in use
constexpr uint8_t kFirstVariantFixedSelect = 0x10;  // bit 4 of modeCommand1
constexpr uint8_t kOtherVariantFixedMode = 1;

}  // namespace

VOLTAGE::VOLTAGE(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset,
                 uint8_t modeCommand1, uint8_t modeCommand2, uint8_t voltageCommand)
    : C_OCMR_SETTINGS_ITEM(descriptor, fieldSize, fieldOffset),
      modeCommand1_(modeCommand1),
      modeCommand2_(modeCommand2),
      voltageCommand_(voltageCommand),
      defaultIndex_(0),
      itemId_(descriptor->id),
      ModeValue1(0),
      ModeValue2(0) {
  const uint8_t address = buses::RegulatorAddress(buses::ResolveRegulatorVariant());
  // A mode register that cannot be read counts as 0, as the bus layer leaves it.
  ModeValue1 = static_cast<uint8_t>(buses::SmbusReadByte(address, modeCommand1_));
  ModeValue2 = static_cast<uint8_t>(buses::SmbusReadByte(address, modeCommand2_));
  platform::DebugTrace("VOLTAGE::VOLTAGE ModeCmd1 = 0x%x, ModeCmd2 = 0x%x\n", modeCommand1_,
                       modeCommand2_);
  platform::DebugTrace("VOLTAGE::VOLTAGE ModeValue1 = 0x%x, ModeValue2 = 0x%x, Id = 0x%x\n",
                       ModeValue1, ModeValue2, itemId_);

  platform::ReadIgdOrOgd(&platform::IGD_OR_OGD);
  uint16_t vendorId = 0;
  platform::ReadIgdVendorId(&vendorId);
  if (vendorId != kIntelVendorId && IsGraphicsRail()) {
    descriptor_.flags |= ITEM_FLAG_INTERNAL;
    return;
  }

  const uint8_t variant = buses::RefreshRegulatorVariant();
  const bool fixed = IsFixedMode(variant);
  const RailRegisters &rail = Registers(variant, IsGraphicsRail());
  descriptor_.minimum = fixed ? kFixedMinimum : kOffsetMinimum;
  descriptor_.step = kRailStep;
  descriptor_.count = fixed ? kFixedCount : kOffsetCount;
  descriptor_.defaultValue = fixed ? 0 : OFFSET_INDEX_BIAS;
  voltageCommand_ = fixed ? rail.fixedVoltage : rail.offsetVoltage;
  defaultIndex_ = descriptor_.defaultValue;
}

bool VOLTAGE::IsGraphicsRail() const { return itemId_ == kGraphicsVoltageId; }

bool VOLTAGE::IsFixedMode(uint8_t variant) const {
  const uint8_t mode = platform::LoadRelaxed(ModeValue1);
  if (variant == 0) return (mode & kFirstVariantFixedBit) != 0;
  return mode == kOtherVariantFixedMode;
}

void VOLTAGE::GetItem(ItemStatus *status) {
  const uint8_t variant = buses::ResolveRegulatorVariant();
  const uint8_t address = buses::RegulatorAddress(variant);
  uint8_t code = 0;
  if (!ReadRegister(address, voltageCommand_, &code)) {
    status->result = RESULT_FAILED;
    return;
  }
  platform::DebugTrace("VOLTAGE::GetItem code = 0x%x, Id = 0x%x, ModeValue1 = 0x%x\n", code,
                       itemId_, platform::LoadRelaxed(ModeValue1));

  uint32_t value;
  if (IsFixedMode(variant)) {
    int32_t fixed =
        static_cast<int32_t>(defaultIndex_) + code - static_cast<int32_t>(FIXED_CODE_BASE);
    if (variant == 0 && (platform::LoadRelaxed(ModeValue2) & kFirstVariantExtendBit)) {
      uint8_t extension = 0;
      if (!ReadRegister(address, Registers(0, IsGraphicsRail()).offsetVoltage, &extension)) {
        status->result = RESULT_FAILED;
        return;
      }
      fixed += extension;
    }
    value = fixed < 0 ? 0 : static_cast<uint32_t>(fixed);  // codes below 600 mV read as 600 mV
  } else if (code < 0x80) {
    value = code + OFFSET_INDEX_BIAS;
  } else if (code > 0x80) {
    value = code - 129u;
  } else {
    value = OFFSET_INDEX_BIAS;
  }

  if (variant == 0)
    platform::DebugTrace("VOLTAGE::GetItem value = 0x%x\n", value);
  else if (IsGraphicsRail())
    platform::DebugTrace("VOLTAGE::GetItem VGT  : 0x%x\n", value);
  else
    platform::DebugTrace("VOLTAGE::GetItem dOutValue VCORE : 0x%x\n", value);
  status->value = value;
  status->result = RESULT_DONE;
}

void VOLTAGE::SetItem(ItemStatus *status) {
  // The variable is never written: only OPERATION_APPLY does anything.
  if (!(status->operation & OPERATION_APPLY)) {
    status->result = RESULT_DONE;
    return;
  }
  const uint8_t variant = buses::ResolveRegulatorVariant();
  const uint8_t address = buses::RegulatorAddress(variant);
  platform::DebugTrace("VOLTAGE::SetItem value = 0x%x, Id = 0x%x\n", status->value, itemId_);
  // A position beyond the range would reach the regulator as a truncated or wrongly signed code.
  if (status->value >= descriptor_.count) {
    status->result = RESULT_FAILED;
    return;
  }
  // A refused write fails the call, yet the writes after it still go out: the rail is in
  // some mixed state either way, and the host is told so.
  bool allWritten = true;
  const bool applied = variant == 0 ? ApplyFirstVariant(address, status->value, &allWritten)
                                    : ApplyOtherVariant(address, status->value, &allWritten);
  status->result = applied && allWritten ? RESULT_DONE : RESULT_FAILED;
}

bool VOLTAGE::ChangeBits(uint8_t address, uint8_t reg, uint8_t set, uint8_t clear,
                         bool *allWritten) {
  uint8_t value = 0;
  if (!ReadRegister(address, reg, &value)) return false;
  value = static_cast<uint8_t>((value | set) & ~clear);
  bool written = true;
  WriteRegister(address, reg, value, &written);
  // A refused write leaves the register, and so the mode, as it was.
  if (!written) {
    *allWritten = false;
    return true;
  }
  if (reg == modeCommand1_) platform::StoreRelaxed(ModeValue1, value);
  if (reg == modeCommand2_) platform::StoreRelaxed(ModeValue2, value);
  return true;
}

bool VOLTAGE::ApplyFirstVariant(uint8_t address, uint32_t value, bool *allWritten) {
  const RailRegisters &rail = Registers(0, IsGraphicsRail());
  if (IsFixedMode(0)) {
    uint32_t code = FIXED_CODE_BASE + value - defaultIndex_;
    if (!ChangeBits(address, modeCommand1_, kFirstVariantFixedSelect, 0, allWritten)) return false;
    if (!ChangeBits(address, modeCommand2_, 0, kFirstVariantExtendBit, allWritten)) return false;
    if (code > 0xFF) {
      // Above the 8-bit code the remainder goes to the extension registers.
      for (uint8_t i = 0; i < rail.offsetCopies; ++i)
        WriteRegister(address, static_cast<uint8_t>(rail.offsetVoltage + i),
                      static_cast<uint8_t>(code - 0xFF), allWritten);
      if (!ChangeBits(address, modeCommand2_, kFirstVariantExtendBit, 0, allWritten)) return false;
      code = 0xFF;
    }
    WriteRegister(address, rail.fixedVoltage, static_cast<uint8_t>(code), allWritten);
    platform::DebugTrace("VOLTAGE::SetItem fixed code = 0x%x, Id = 0x%x\n", code, itemId_);
    return true;
  }
  const uint8_t count = value < OFFSET_INDEX_BIAS ? static_cast<uint8_t>(value + 129)
                                                  : static_cast<uint8_t>(value - OFFSET_INDEX_BIAS);
  if (!ChangeBits(address, modeCommand1_, 0, kFirstVariantFixedSelect, allWritten)) return false;
  if (!ChangeBits(address, modeCommand2_, kFirstVariantExtendBit, 0, allWritten)) return false;
  for (uint8_t i = 0; i < rail.offsetCopies; ++i)
    WriteRegister(address, static_cast<uint8_t>(rail.offsetVoltage + i), count, allWritten);
  platform::DebugTrace("VOLTAGE::SetItem offset count = 0x%x, Id = 0x%x\n", count, itemId_);
  return true;
}

bool VOLTAGE::ApplyOtherVariant(uint8_t address, uint32_t value, bool *allWritten) {
  const bool graphics = IsGraphicsRail();
  const RailRegisters &rail = Registers(1, graphics);
  if (IsFixedMode(1)) {
    uint32_t code = FIXED_CODE_BASE + value - defaultIndex_;
    if (code > 0xFF) code = 0xFF;
    WriteRegister(address, rail.fixedVoltage, static_cast<uint8_t>(code), allWritten);
    if (!ChangeBits(address, rail.fixedClearRegister, 0, 0x01, allWritten)) return false;
    if (!ChangeBits(address, rail.modeRegister, 0x01, 0, allWritten)) return false;
    platform::DebugTrace(graphics ? "VOLTAGE::SetItem VGT nVolIndex\n"
                                  : "VOLTAGE::SetItem nVolIndex\n");
    return true;
  }
  const uint8_t count = value < OFFSET_INDEX_BIAS ? static_cast<uint8_t>(value + 129)
                                                  : static_cast<uint8_t>(value - OFFSET_INDEX_BIAS);
  if (graphics) {
    platform::DebugTrace("VOLTAGE::SetItem VGT Offset nVolIndex  : 0x%x\n", count);
  } else {
    platform::DebugTrace(
        "VOLTAGE::SetItem Offset nVolIndex  : 0x%x VCORE_MODE_CMD1  : 0x%x VCORE_CMD1  : 0x%x\n",
        count, rail.modeRegister, 0x07);
  }
  WriteRegister(address, rail.modeRegister, 0, allWritten);
  WriteRegister(address, rail.offsetVoltage, count, allWritten);
  if (!graphics) platform::DebugTrace("VOLTAGE::SetItem Offset nVolIndex  : 0x%x\n", count);
  return true;
}

C_MISC_VOLTAGE::C_MISC_VOLTAGE(const ItemDescriptor *descriptor, uint32_t fieldSize,
                               uint32_t fieldOffset, uint8_t slaveAddress, uint8_t dataRegister)
    : C_OCMR_SETTINGS_ITEM(descriptor, fieldSize, fieldOffset),
      slaveAddress_(slaveAddress),
      dataRegister_(dataRegister),
      defaultIndex_(0) {
  if (descriptor_.id == 0x03020019) descriptor_.defaultValue = 40;  // DRAM: 1.200 V
  defaultIndex_ = descriptor_.defaultValue;
}

void C_MISC_VOLTAGE::GetItem(ItemStatus *status) {
  platform::DebugTrace("C_MISC_VOLTAGE::GetItem Start...\n");
  uint8_t code = 0;
  if (!ReadRegister(Device(), dataRegister_, &code)) {
    status->result = RESULT_FAILED;
    return;
  }
  uint32_t value = defaultIndex_;
  if (code & 0x80) {
    // Below the default; a count beyond the bottom of the range reads as its bottom.
    const uint32_t below = code & 0x7Fu;
    value = below > defaultIndex_ ? 0 : defaultIndex_ - below;
  } else {
    value = defaultIndex_ + code;
  }
  status->value = value;
  status->result = RESULT_DONE;
  platform::DebugTrace("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x\n", value);
}

void C_MISC_VOLTAGE::SetItem(ItemStatus *status) {
  platform::DebugTrace("C_MISC_VOLTAGE::SetItem Start...\n");
  // The variable holds the value plus one (0: the firmware's own default); the cache is left.
  if (status->operation & OPERATION_SAVE) WriteValue(status->value + 1);
  status->result = RESULT_DONE;
  if (!(status->operation & OPERATION_APPLY)) return;
  // A position beyond the range would not fit the register's seven bits of steps.
  if (status->value >= descriptor_.count) {
    status->result = RESULT_FAILED;
    return;
  }
  const uint32_t code = status->value >= defaultIndex_ ? status->value - defaultIndex_
                                                       : (defaultIndex_ - status->value) | 0x80;
  bool written = true;
  if (code <= 0xFF) WriteRegister(Device(), dataRegister_, static_cast<uint8_t>(code), &written);
  platform::DebugTrace("C_MISC_VOLTAGE::SetItem nVolIndex = %x\n", code);
  if (!written) status->result = RESULT_FAILED;
}

namespace {

struct GpioRail {
  uint32_t id;
  uint32_t pad;
};

constexpr GpioRail kGpioRails[] = {
    {0x03020035, 0x08000014},  // "CPU 1.8V Small Rail"
    {0x03020037, 0x08000013},  // "PCH Core Voltage"
    {0x03020038, 0x08000015},  // "PCH 1.05V Primary Voltage"
    {0x03020039, 0x08110015},  // "PCH 1.8V Primary Voltage"
};

// A pad number whose group lies beyond the pad table: the pad operations touch nothing.
constexpr uint32_t kNoPad = 0x08FF0000;

}  // namespace

C_GPIO_VOLTAGE::C_GPIO_VOLTAGE(const ItemDescriptor *descriptor, uint32_t fieldSize,
                               uint32_t fieldOffset)
    : C_OCMR_SETTINGS_ITEM(descriptor, fieldSize, fieldOffset) {}

uint32_t C_GPIO_VOLTAGE::Pad() const {
  for (const GpioRail &rail : kGpioRails)
    if (rail.id == descriptor_.id) return rail.pad;
  return kNoPad;
}

void C_GPIO_VOLTAGE::GetItem(ItemStatus *status) {
  status->value = buses::PchGpioGetPadMode(Pad()) == buses::kPadModeInputHigh ? 1 : 0;
  status->result = RESULT_DONE;
}

void C_GPIO_VOLTAGE::SetItem(ItemStatus *status) {
  if (status->operation & OPERATION_SAVE) WriteValue(status->value + 1);
  if (status->operation & OPERATION_APPLY) {
    if (status->value & 1)
      buses::PchGpioSetPadInput(Pad(), 1);
    else
      buses::PchGpioSetPadOutput(Pad());
  }
  status->result = RESULT_DONE;
}
