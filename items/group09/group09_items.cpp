// Group 0x09: the overclocking mode and the customised-ratio indicator, both bytes of the
// OCMR settings variable.
#include "framework/item_modules.h"
#include "items/group09/overclocking_profile_items.h"

namespace framework {
namespace {

// Positions 2 and 4 have no option.
constexpr const char *kOverclockingModes[] = {"Auto",    "Manual", nullptr,
                                              "Profile", nullptr,  "Memory EPP"};

// clang-format off
// id, name, flags, defaultValue, minimum, step, count, options, lowLimit, highLimit
constexpr StepEntry kGroup09[] = {
    Item<C_GROUP_HEADER_ITEM>({0x090600A0, nullptr, ITEM_FLAG_40000000, 1, 0, 0, 0, nullptr, 0, 0}),
    Item<C_CUSTOMIZED_RATIO_ITEM, 1u, ocmr::kPerformanceRatioMode>({0x09060001, "Customized ratio setting", ITEM_FLAG_40000000, 0, 0, 0, 4, nullptr, 0, 0}),
    Item<C_OVERCLOCKING_MODE_ITEM, 1u, ocmr::kOverclockingMode>({0x09080000, "Vexa Overclocking", 0, 0, 0, 0, 6, kOverclockingModes, 0, 0}),
};
// clang-format on

C_ITEM *g_group09Slots[CountOf(kGroup09)];

}  // namespace

Step Group09FirstStep() { return FirstModuleStep<kGroup09, g_group09Slots>(); }

}  // namespace framework
