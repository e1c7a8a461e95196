// Group 0x04: fan control. The two fans' control settings, their effective modes, the
// chassis fan's low-speed switch, the multi-source switch with one source list per fan id,
// and the GPU temperature input of the hardware monitor.
#include "firmware/nvram_item.h"
#include "framework/item_modules.h"
#include "items/group04/fan_low_speed_item.h"
#include "items/group04/fan_mode_items.h"
#include "items/group04/fan_multi_source.h"
#include "items/group04/fan_source_list.h"
#include "items/group04/gpu_temperature_item.h"

namespace framework {
namespace {

// Control settings of the two fans: bytes of the fan setup variable.
constexpr uint32_t kCpuFanControl = 0;
constexpr uint32_t kSysFanControl = 24;

// id, name, flags, defaultValue, minimum, step, count, options, lowLimit, highLimit
constexpr StepEntry kGroup04[] = {
    Item<C_GROUP_HEADER_ITEM>({0x040600A0, nullptr, ITEM_FLAG_40000000, 7, 0, 0, 0, nullptr, 0, 0}),
    Item<C_FAN_SETUP_ITEM, 1u, kCpuFanControl>(
        {0x04070010, "CPU Fan", 0, 0, 0, 1, 2, nullptr, 0, 0}),
    Item<C_FAN_SETUP_ITEM, 1u, kSysFanControl>(
        {0x04070070, "SYS Fan", 0, 0, 0, 1, 2, nullptr, 0, 0}),
    Item<C_FAN_MODE_ITEM>(
        {0x04060018, "CPU fan PWM-DC", ITEM_FLAG_08000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_FAN_MODE_ITEM>(
        {0x04070078, "SYS fan PWM-DC", ITEM_FLAG_08000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_FAN_LOW_SPEED_ITEM>({0x040D007D, "SYS Fan Low Speed Control Switch", ITEM_FLAG_08000000,
                                0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_FAN_MULTI_SOURCE_ITEM>(
        {0x040D002B, "Quillo Multi Source Switch", ITEM_FLAG_08000000, 0, 0, 0, 0, nullptr, 0, 0}),
    // The source lists of fan ids 0-15, found by the multi-source switch through their slots.
    SupportObject<C_FAN_SOURCE_LIST>(0x04070080),
    SupportObject<C_FAN_SOURCE_LIST>(0x04070081),
    SupportObject<C_FAN_SOURCE_LIST>(0x04070082),
    SupportObject<C_FAN_SOURCE_LIST>(0x04070083),
    SupportObject<C_FAN_SOURCE_LIST>(0x04070084),
    SupportObject<C_FAN_SOURCE_LIST>(0x04070085),
    SupportObject<C_FAN_SOURCE_LIST>(0x04070086),
    SupportObject<C_FAN_SOURCE_LIST>(0x04070087),
    SupportObject<C_FAN_SOURCE_LIST>(0x04070088),
    SupportObject<C_FAN_SOURCE_LIST>(0x04070089),
    SupportObject<C_FAN_SOURCE_LIST>(0x0407008A),
    SupportObject<C_FAN_SOURCE_LIST>(0x0407008B),
    SupportObject<C_FAN_SOURCE_LIST>(0x0407008C),
    SupportObject<C_FAN_SOURCE_LIST>(0x0407008D),
    SupportObject<C_FAN_SOURCE_LIST>(0x0407008E),
    SupportObject<C_FAN_SOURCE_LIST>(0x0407008F),
    Item<C_GPU_TEMPERATURE_ITEM>(
        {0x0406002C, "GPU Temperature", ITEM_FLAG_08000000, 0, 0, 0, 0, nullptr, 0, 0}),
};

C_ITEM *g_group04Slots[CountOf(kGroup04)];

constexpr uint32_t kFirstSourceListStep = 7;

constexpr bool SourceListsInFanOrder() {
  for (uint32_t n = 0; n < fans::kSourceListCount; ++n) {
    const StepEntry &entry = kGroup04[kFirstSourceListStep + n];
    if (entry.kind != StepKind::Object || entry.descriptor.id != fans::kFirstSourceListId + n)
      return false;
  }
  return true;
}
static_assert(SourceListsInFanOrder(), "the list of fan n sits n steps after the first list");

}  // namespace

Step Group04FirstStep() { return FirstModuleStep<kGroup04, g_group04Slots>(); }

}  // namespace framework

namespace fans {

C_FAN_SOURCE_LIST *FanSourceList(uint32_t fanId) {
  if (fanId >= kSourceListCount) return nullptr;
  return static_cast<C_FAN_SOURCE_LIST *>(
      framework::g_group04Slots[framework::kFirstSourceListStep + fanId]);
}

}  // namespace fans
