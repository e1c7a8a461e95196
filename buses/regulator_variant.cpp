#include "buses/regulator_variant.h"

#include "buses/pch_gpio.h"
#include "platform/device_lock.h"
#include "platform/physical_access.h"

namespace buses {

// board id, then five bytes of which byte 2 is the regulator variant
constexpr uint8_t BoardVariantTable[kBoardVariantRows][kBoardVariantRowSize] = {
    {0, 0, 0, 0, 0, 0},
    {4, 0, 1, 0, 0, 0},
};

uint8_t RegulatorVariant = kRegulatorVariantUnknown;

namespace {

// An unknown answer never replaces a known variant: a failed pad read must not make the
// next user talk to the other regulator's registers.
void Keep(uint8_t variant) {
  if (variant != kRegulatorVariantUnknown) platform::StoreRelaxed(RegulatorVariant, variant);
}

}  // namespace

uint8_t GetRegulatorVariant() {
  uint32_t boardId = 0;
  for (uint32_t pad : kBoardIdPads) {
    bool high;
    if (PchGpioReadPadInputState(pad, &high) != platform::kAccessSuccess)
      return kRegulatorVariantUnknown;
    boardId = (boardId << 1) | (high ? 1 : 0);
  }
  for (const auto &row : BoardVariantTable)
    if (row[kBoardVariantIdByte] == boardId) return row[kBoardVariantRegulatorByte];
  return kRegulatorVariantUnknown;
}

uint8_t ResolveRegulatorVariant() {
  if (platform::LoadRelaxed(RegulatorVariant) == kRegulatorVariantUnknown)
    Keep(GetRegulatorVariant());
  return platform::LoadRelaxed(RegulatorVariant);
}

uint8_t RefreshRegulatorVariant() {
  Keep(GetRegulatorVariant());
  return platform::LoadRelaxed(RegulatorVariant);
}

uint8_t RegulatorAddress() { return RegulatorAddress(platform::LoadRelaxed(RegulatorVariant)); }

}  // namespace buses
