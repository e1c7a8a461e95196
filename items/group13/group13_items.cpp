// Group 0x13: the RGB lighting switch, byte 9 of "SetupLedData" (no group header).
#include "framework/item_modules.h"
#include "items/group13/led_nvram_item.h"

namespace framework {
namespace {

constexpr uint32_t kLedSwitchOffset = 9;

// id, name, flags, defaultValue, minimum, step, count, options, lowLimit, highLimit
constexpr StepEntry kGroup13[] = {
    Item<C_LED_NVRAM_ITEM, 1u, kLedSwitchOffset>(
        {0x13060050, "RGB LED Switch", 0, 1, 0, 1, 2, nullptr, 0, 0}),
};

C_ITEM *g_group13Slots[CountOf(kGroup13)];

}  // namespace

Step Group13FirstStep() { return FirstModuleStep<kGroup13, g_group13Slots>(); }

}  // namespace framework
