// Group 0x0E: the load-line calibration levels of the regulator's core and graphics rails.
#include "firmware/firmware_variables.h"
#include "firmware/ocmr_items.h"
#include "framework/item_modules.h"
#include "items/group0e/loadline_items.h"

namespace framework {
namespace {

constexpr const char *kLevelOptions[] = {"Level 1", "Level 2", "Level 3", "Level 4",
                                         "Level 5", "Level 6", "Level 7"};

// A stored byte n above 0 is level n - 1; a stored 0 is level 0. The variable name is
// passed here rather than as a template argument: clang takes no pointer into an object
// (the name's array member) as one.
template <uint32_t Offset>
C_ITEM *ConstructLoadLine(void *memory, const ItemDescriptor *descriptor) {
  return new (memory) C_LOADLINE_ITEM(descriptor, 1u, Offset, firmware::kOcmrSettingsName.units,
                                      firmware::kOcmrGuid, 1u);
}

template <uint32_t Offset>
constexpr StepEntry LoadLine(ItemDescriptor descriptor) {
  return StepEntry{StepKind::Registration, descriptor, sizeof(C_LOADLINE_ITEM),
                   &ConstructLoadLine<Offset>};
}

// clang-format off
// id, name, flags, defaultValue, minimum, step, count, options, lowLimit, highLimit
constexpr StepEntry kGroup0E[] = {
    Item<C_GROUP_HEADER_ITEM>({0x0E0600A0, nullptr, ITEM_FLAG_40000000, 3, 0, 0, 0, nullptr, 0, 0}),
    LoadLine<ocmr::kCpuLoadLine>({0x0E080020, "CPU Load-line Calibration", 0, 0, 0, 0, 7, kLevelOptions, 0, 0}),
    LoadLine<ocmr::kGraphicsLoadLine>({0x0E08002A, "CPU Graphics Load-line Calibration", 0, 0, 0, 0, 7, kLevelOptions, 0, 0}),
};
// clang-format on

C_ITEM *g_group0ESlots[CountOf(kGroup0E)];

}  // namespace

Step Group0EFirstStep() { return FirstModuleStep<kGroup0E, g_group0ESlots>(); }

}  // namespace framework
