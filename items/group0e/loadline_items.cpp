#include "items/group0e/loadline_items.h"

#include "buses/regulator_variant.h"
#include "buses/smbus_controller.h"
#include "firmware/global_lock.h"
#include "platform/debug_trace.h"
#include "platform/device_lock.h"
#include "platform/physical_access.h"

namespace {

constexpr uint32_t kGraphicsLoadLineId = 0x0E08002A;
constexpr uint8_t kCodeVariant = 1;
constexpr uint8_t kCodeMask = 0x07;

// Variant 1: the register whose bits 2:0 hold the code.
constexpr uint8_t kCoreCodeRegister = 0x22;
constexpr uint8_t kGraphicsCodeRegister = 0x42;
// Other variants: the core rail's two byte registers, the graphics rail's one.
constexpr uint8_t kCoreByteRegisters[] = {0x0D, 0x0E};
constexpr uint8_t kGraphicsByteRegister = 0x2E;

// The low byte of the word is the data and anything above it means failure, so 0x0099 yields 0x99
// and 0x0199 fails. The value is written in both cases; callers use it only on true.
bool ReadRegister(uint8_t device, uint8_t reg, uint8_t *value) {
  uint32_t word = buses::SmbusReadByte(device, reg);
  *value = static_cast<uint8_t>(word);
  return (word >> 8) == 0;
}

// A register write; a refused or unfinished one clears *allWritten, and the caller still
// sends the writes after it.
void WriteRegister(uint8_t device, uint8_t reg, uint8_t value, bool *allWritten) {
  if (buses::SmbusWriteByte(device, reg, value) != buses::kSmbusSuccess) *allWritten = false;
}

}  // namespace

C_LOADLINE_ITEM::C_LOADLINE_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize,
                                 uint32_t fieldOffset, const uint16_t *variableName,
                                 const uint8_t *vendorGuid, uint32_t storedPlusOne)
    : C_NVRAM_ITEM(descriptor, variableName, vendorGuid, fieldSize, fieldOffset), currentLevel(0) {
  ItemStatus stored{};
  C_VALUE_ITEM::GetItem(&stored);
  uint32_t level = stored.value;
  if (storedPlusOne && level != 0) level -= 1;
  platform::StoreRelaxed(currentLevel, level);

  if (platform::IGD_OR_OGD == 0) {
    platform::DebugTrace("IGD_OR_OGD = %d \n", platform::IGD_OR_OGD);
    if (IsGraphicsRail()) descriptor_.flags |= ITEM_FLAG_INTERNAL;
  }
}

bool C_LOADLINE_ITEM::IsGraphicsRail() const { return descriptor_.id == kGraphicsLoadLineId; }

void C_LOADLINE_ITEM::GetItem(ItemStatus *status) {
  const uint8_t variant = buses::ResolveRegulatorVariant();
  const uint8_t address = buses::RegulatorAddress(variant);
  firmware::GlobalLockGuard lock;
  if (!lock.held()) return;  // result stays -1
  uint32_t level = platform::LoadRelaxed(currentLevel);
  const bool read = ReadLevel(variant, address, &level);
  status->value = level;
  status->result = read ? RESULT_DONE : RESULT_FAILED;
}

bool C_LOADLINE_ITEM::ReadLevel(uint8_t variant, uint8_t address, uint32_t *level) {
  if (variant == kCodeVariant) {
    uint8_t code = 0;
    if (!ReadRegister(address, IsGraphicsRail() ? kGraphicsCodeRegister : kCoreCodeRegister, &code))
      return false;
    // A register holding 0x25 gives code 5, found at index 2, "Level 3". Code 0 is not in the
    // table and leaves the level as it came in.
    for (uint32_t i = 0; i < kLevels; ++i) {
      if (LoadlineCodeTable[i] == (code & kCodeMask)) {
        *level = i;
        break;
      }
    }
    return true;
  }
  uint8_t first = 0;
  uint8_t second = 0;
  if (IsGraphicsRail()) {
    if (!ReadRegister(address, kGraphicsByteRegister, &first)) return false;
    // Duplicated so that the comparison below serves both rails.
    second = first;
  } else {
    if (!ReadRegister(address, kCoreByteRegisters[0], &first)) return false;
    if (!ReadRegister(address, kCoreByteRegisters[1], &second)) return false;
  }
  // Both bytes must name the same level: 0x99 with 0x99 is index 2, while 0x99 with 0x88 matches
  // nothing, which still counts as a successful read.
  for (uint32_t i = 0; i < kByteLevels; ++i) {
    if (LoadlineByteTable[i] == first && LoadlineByteTable[i] == second) {
      *level = i;
      break;
    }
  }
  return true;
}

void C_LOADLINE_ITEM::SetItem(ItemStatus *status) {
  const uint8_t variant = buses::ResolveRegulatorVariant();
  const uint8_t address = buses::RegulatorAddress(variant);
  const uint32_t level = status->value;
  if (level >= (variant == kCodeVariant ? kLevels : kByteLevels)) {
    status->result = RESULT_FAILED;
    return;
  }
  firmware::GlobalLockGuard lock;
  if (!lock.held()) return;  // result stays -1
  const bool written = WriteLevel(variant, address, level);
  status->result = written ? RESULT_DONE : RESULT_FAILED;
}

bool C_LOADLINE_ITEM::WriteLevel(uint8_t variant, uint8_t address, uint32_t level) {
  bool allWritten = true;
  if (variant == kCodeVariant) {
    // The regulator itself keeps the level: currentLevel is not changed here.
    const uint8_t reg = IsGraphicsRail() ? kGraphicsCodeRegister : kCoreCodeRegister;
    uint8_t value = 0;
    if (!ReadRegister(address, reg, &value)) return false;
    value = static_cast<uint8_t>((value & ~kCodeMask) | LoadlineCodeTable[level]);
    WriteRegister(address, reg, value, &allWritten);
    return allWritten;
  }
  if (IsGraphicsRail()) {
    WriteRegister(address, kGraphicsByteRegister, LoadlineByteTable[level], &allWritten);
  } else {
    for (uint8_t reg : kCoreByteRegisters)
      WriteRegister(address, reg, LoadlineByteTable[level], &allWritten);
  }
  // A level the regulator did not take whole is not the level to answer when its registers
  // match none.
  if (allWritten) platform::StoreRelaxed(currentLevel, level);
  return allWritten;
}
