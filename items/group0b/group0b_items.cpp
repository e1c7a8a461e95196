// Group 0x0B: the turbo profile settings, "System Performance", the power-management
// options and "Set Power Save C-state", which works through the options built before it.
#include "items/group0b/group0b_items.h"

#include "firmware/nvram_item.h"
#include "firmware/ocmr_items.h"
#include "framework/item_modules.h"
#include "items/group0b/performance_items.h"
#include "items/group0b/power_option_items.h"

namespace framework {
namespace {

// clang-format off
// id, name, flags, defaultValue, minimum, step, count, options, lowLimit, highLimit
constexpr StepEntry kGroup0B[] = {
    Item<C_GROUP_HEADER_ITEM>({0x0B0600A0, nullptr, ITEM_FLAG_40000000, 3, 0, 0, 0, nullptr, 0, 0}),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, ocmr::kTurboProfile0>(0x0B24FF00),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, ocmr::kTurboProfile1>(0x0B24FF16),
    Item<C_SYSTEM_PERFORMANCE>({0x0B060001, "System Performance", ITEM_FLAG_08000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_TURBO_PROFILE>({0x0B060024, "Set Turbo Profile", 0, 0, 0, 1, 3, nullptr, 0, 0}),
    // Power-management options: variable, size 1, offset.
    Item<C_CPU_SETUP_ITEM, 1u, 10u>({0x0B070060, "Intel(R) SpeedStep(tm)", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_CPU_SETUP_ITEM, 1u, 21u>({0x0B070061, "CPU C states", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_CPU_SETUP_ITEM, 1u, 76u>({0x0B070062, "Package C State Limit", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_SETUP_ITEM, 1u, 81u>({0x0B070063, "PCI Express Native Power Management", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_SETUP_ITEM, 1u, 82u>({0x0B070064, "Native ASPM", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_PCH_SETUP_ITEM, 1u, 1304u>({0x0B070065, "PCH DMI ASPM", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_PCH_SETUP_ITEM, 1u, 284u>({0x0B070066, "ASPM", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_SA_SETUP_ITEM, 1u, 174u>({0x0B070067, "DMI ASPM", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_SA_SETUP_ITEM, 1u, 173u>({0x0B070068, "DMI Gen3 ASPM", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_SA_SETUP_ITEM, 1u, 891u>({0x0B070069, "PEG - ASPM", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_PCH_SETUP_ITEM, 1u, 83u>({0x0B070070, "Hot Plug 1", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_PCH_SETUP_ITEM, 1u, 84u>({0x0B070071, "Hot Plug 2", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_PCH_SETUP_ITEM, 1u, 85u>({0x0B070072, "Hot Plug 3", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_PCH_SETUP_ITEM, 1u, 86u>({0x0B070073, "Hot Plug 4", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_PCH_SETUP_ITEM, 1u, 87u>({0x0B070074, "Hot Plug 5", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_PCH_SETUP_ITEM, 1u, 88u>({0x0B070075, "Hot Plug 6", 0, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_POWER_SAVE_C_STATE>({0x0B060055, "Set Power Save C-state", ITEM_FLAG_08000000, 0, 0, 0, 0, nullptr, 0, 0}),
};
// clang-format on

C_ITEM *g_group0BSlots[CountOf(kGroup0B)];

}  // namespace

// Lets an item reach its siblings by id: C_POWER_SAVE_C_STATE calls this at each get and set
// instead of keeping pointers, so its constructor needs none of the options. The caller borrows
// the object and must test for null, since a slot is null until its step has run.
C_ITEM *Group0BObject(uint32_t id) {
  // Table and slot array share one index. For example, 0x0B070062 is the eighth row, so the loop
  // stops at i = 7 and answers g_group0BSlots[7]. Rows can be inserted or reordered without
  // touching this search, but an id used twice would always yield the earlier row. The ids are not
  // consecutive (0x0B070069 is followed by 0x0B070070), so an index cannot be computed from them.
  for (uint32_t i = 0; i < CountOf(kGroup0B); ++i)
    if (kGroup0B[i].descriptor.id == id) return g_group0BSlots[i];
  // An unknown id ends here, while a known id with an empty slot returns null from inside the
  // loop; callers cannot tell the two apart.
  return nullptr;
}

// Pairs the table with the same slot array that Group0BObject searches; giving another array here
// would leave those lookups null.
Step Group0BFirstStep() { return FirstModuleStep<kGroup0B, g_group0BSlots>(); }

}  // namespace framework
