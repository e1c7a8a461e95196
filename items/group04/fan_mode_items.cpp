#include "items/group04/fan_mode_items.h"

#include "firmware/bios_mailbox.h"
#include "firmware/firmware_variables.h"
#include "firmware/global_lock.h"
#include "platform/debug_trace.h"

namespace fans {
namespace {

constexpr uint8_t kControlAutomatic = 0;
constexpr uint8_t kControlMode1 = 1;
constexpr uint8_t kControlMode2 = 2;
constexpr uint8_t kDetectedMode1 = 1;

// Which settings each mode item derives its mode from, and what it reports: the CPU fan's
// item counts its modes from 0, the system fan's from 1.
struct FanModeSource {
  uint32_t itemId;
  uint32_t detectOffset, detectSize;
  uint32_t controlOffset, controlSize;
  uint8_t reportedBase;  // value = mode - 1 + reportedBase
};

// itemId, detectOffset, detectSize, controlOffset, controlSize, reportedBase
constexpr FanModeSource kFanModeSources[] = {
    {0x04060018, 0, 1, 0, 1, 0},   // "CPU fan PWM-DC"
    {0x04070078, 1, 1, 24, 1, 1},  // "SYS fan PWM-DC"
};

const FanModeSource *FindModeSource(uint32_t itemId) {
  for (const FanModeSource &source : kFanModeSources)
    if (source.itemId == itemId) return &source;
  return nullptr;
}

}  // namespace

uint8_t GetFanModeFromNVRAM(uint32_t detectOffset, uint32_t detectSize, uint32_t controlOffset,
                            uint32_t controlSize) {
  uint8_t detectMode = 0;
  uint8_t control = 0;
  if (detectSize != 0)
    detectMode = static_cast<uint8_t>(firmware::ReadFirmwareVariable(
        firmware::kFanSetupFeaturesName.units, firmware::kSetupGuid, detectOffset, detectSize));
  if (controlSize != 0)
    control = static_cast<uint8_t>(firmware::ReadFirmwareVariable(
        firmware::kFanSetupName.units, firmware::kSetupGuid, controlOffset, controlSize));
  platform::DebugTrace("Group04 GetFanModeFromNVRAM DetectMode = %x, Control = %x\n", detectMode,
                       control);
  switch (control) {
    case kControlMode1:
      return 1;
    case kControlMode2:
      return 2;
    case kControlAutomatic:
    default:
      // A setting the setup program does not offer is taken as automatic: the fan is driven
      // the way the firmware found it.
      return detectMode == kDetectedMode1 ? 1 : 2;
  }
}

}  // namespace fans

void C_FAN_MODE_ITEM::GetItem(ItemStatus *status) {
  platform::DebugTrace("Group04 Auto detect - GetItem 0x%x.\n", descriptor_.id);
  const fans::FanModeSource *source = fans::FindModeSource(descriptor_.id);
  if (source == nullptr) {
    status->result = RESULT_NOT_SUPPORTED;
    return;
  }
  uint8_t mode;
  {
    firmware::GlobalLockGuard lock;
    if (!lock.held()) return;  // result stays -1
    mode = fans::GetFanModeFromNVRAM(source->detectOffset, source->detectSize,
                                     source->controlOffset, source->controlSize);
  }
  status->value = mode - 1u + source->reportedBase;
  status->result = RESULT_DONE;
}
