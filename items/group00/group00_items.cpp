// Group 0x00: items that describe the library to the host rather than the board.
#include "framework/item_modules.h"

namespace framework {
namespace {

constexpr StepEntry kGroup00[] = {
    Item<C_GROUP_HEADER_ITEM>({0x000600A0, nullptr, ITEM_FLAG_40000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_CONSTANT_ITEM, 0x40u>(
        {0x00060001, "Item flag", ITEM_FLAG_40000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_CONSTANT_ITEM, 0u>(
        {0x00060008, "Item capability", ITEM_FLAG_40000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_CONSTANT_ITEM, 0u>(
        {0x00060009, "Item control", ITEM_FLAG_40000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_CONSTANT_ITEM, 0u>(
        {0x00070005, "New CPU Installed", ITEM_FLAG_40000000, 0, 0, 1, 2, nullptr, 0, 0}),
    Item<C_GROUP_HEADER_ITEM>({0x0006000C, nullptr, ITEM_FLAG_40000000, 0, 0, 0, 0, nullptr, 0, 0}),
};

C_ITEM *g_group00Slots[CountOf(kGroup00)];

}  // namespace

Step Group00FirstStep() { return FirstModuleStep<kGroup00, g_group00Slots>(); }

}  // namespace framework
