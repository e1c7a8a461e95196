// Group 0x10: the enter-setup request and two boot options of the "Setup" variable.
#include "firmware/nvram_item.h"
#include "framework/item_modules.h"
#include "items/group10/boot_items.h"

namespace framework {
namespace {

constexpr const char *kFastBootOptions[] = {"Disabled", "Auto"};
constexpr const char *kBootAfterG3Options[] = {"Normal Boot", "Fast Boot"};

constexpr uint32_t kSetupFastBoot = 1;
constexpr uint32_t kSetupBootModeAfterG3 = 3317;

// id, name, flags, defaultValue, minimum, step, count, options, lowLimit, highLimit
constexpr StepEntry kGroup10[] = {
    Item<C_GROUP_HEADER_ITEM>({0x100600A0, nullptr, ITEM_FLAG_40000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_BOOT_TO_SETUP_ITEM>({0x10070002, "Enter Bios Setting", 0, 0, 0, 1, 2, nullptr, 0, 0}),
    Item<C_SETUP_ITEM, 1u, kSetupFastBoot>(
        {0x10080003, "Fast Boot", 0, 0, 0, 0, 2, kFastBootOptions, 0, 0}),
    Item<C_SETUP_ITEM, 1u, kSetupBootModeAfterG3>(
        {0x10080004, "Boot mode afer G3", 0, 0, 0, 0, 2, kBootAfterG3Options, 0, 0}),
};

C_ITEM *g_group10Slots[CountOf(kGroup10)];

}  // namespace

Step Group10FirstStep() { return FirstModuleStep<kGroup10, g_group10Slots>(); }

}  // namespace framework
