// Group 0x11: the Super I/O watchdog.
#include "framework/item_modules.h"
#include "items/group11/watchdog_item.h"

namespace framework {
namespace {

// id, name, flags, defaultValue, minimum, step, count, options, lowLimit, highLimit
constexpr StepEntry kGroup11[] = {
    Item<C_GROUP_HEADER_ITEM>({0x110600A0, nullptr, ITEM_FLAG_40000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_WATCHDOG_ITEM>(
        {0x11060007, "Watch Dog Timer", ITEM_FLAG_08000000, 0, 0, 0, 0, nullptr, 0, 0}),
};

C_ITEM *g_group11Slots[CountOf(kGroup11)];

}  // namespace

Step Group11FirstStep() { return FirstModuleStep<kGroup11, g_group11Slots>(); }

}  // namespace framework
