#include "items/group0b/performance_items.h"

#include "items/group0b/group0b_items.h"
#include "items/shared/cross_group_state.h"
#include "platform/debug_trace.h"
#include "platform/device_lock.h"

namespace {

constexpr uint32_t kCpuCStates = 0x0B070061;
constexpr uint32_t kPackageCStateLimit = 0x0B070062;

// The option values of each column, in the order they are stored.
struct PowerSaveOption {
  uint32_t id;
  uint32_t on;
  uint32_t off;
};

// clang-format off
// id, on (value not 0), off (value 0)
constexpr PowerSaveOption kPowerSaveOptions[] = {
    {0x0B070060, 1, 1},    // "Intel(R) SpeedStep(tm)"
    {0x0B070061, 1, 255},  // "CPU C states"
    {0x0B070062, 6, 255},  // "Package C State Limit"
    {0x0B070063, 1, 1},    // "PCI Express Native Power Management"
    {0x0B070064, 1, 0},    // "Native ASPM"
    {0x0B070065, 2, 0},    // "PCH DMI ASPM"
    {0x0B070066, 2, 4},    // "ASPM"
    {0x0B070067, 2, 0},    // "DMI ASPM"
    {0x0B070068, 2, 0},    // "DMI Gen3 ASPM"
    {0x0B070069, 3, 0},    // "PEG - ASPM"
    {0x0B070070, 0, 0},    // "Hot Plug 1"
    {0x0B070071, 0, 0},    // "Hot Plug 2"
    {0x0B070072, 0, 0},    // "Hot Plug 3"
    {0x0B070073, 0, 0},    // "Hot Plug 4"
    {0x0B070074, 0, 0},    // "Hot Plug 5"
    {0x0B070075, 0, 0},    // "Hot Plug 6"
};
// clang-format on

// An option's value as its own GetItem answers it; an option the arena could not build
// answers nothing, which never matches a power-saving value.
uint32_t OptionValue(uint32_t id) {
  ItemStatus status{};
  if (C_ITEM *option = framework::Group0BObject(id)) option->GetItem(&status);
  return status.value;
}

}  // namespace

C_SYSTEM_PERFORMANCE::C_SYSTEM_PERFORMANCE(const ItemDescriptor *descriptor)
    : C_ITEM(descriptor), systemPerformance_(0) {}

void C_SYSTEM_PERFORMANCE::GetItem(ItemStatus *status) {
  status->value = platform::LoadRelaxed(systemPerformance_);
  status->result = RESULT_DONE;
}

void C_SYSTEM_PERFORMANCE::SetItem(ItemStatus *status) {
  platform::StoreRelaxed(systemPerformance_, static_cast<uint8_t>(status->value));
  status->result = RESULT_DONE;
}

C_TURBO_PROFILE::C_TURBO_PROFILE(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {
  platform::DebugTrace("C_TURBO_PROFILE::C_TURBO_PROFILE\n");
  if (platform::LoadRelaxed(cpu::GtRatioItemPresent) == 1) descriptor_.flags |= ITEM_FLAG_INTERNAL;
}

void C_POWER_SAVE_C_STATE::GetItem(ItemStatus *status) {
  uint32_t cStates = OptionValue(kCpuCStates);
  uint32_t packageLimit = OptionValue(kPackageCStateLimit);
  platform::DebugTrace("C_POWER_SAVE_C_STATE get =0x%X\n", packageLimit);
  status->value = (packageLimit == 6 && cStates == 1) ? 1 : 0;
  status->result = RESULT_DONE;
}

void C_POWER_SAVE_C_STATE::SetItem(ItemStatus *status) {
  platform::DebugTrace("C_POWER_SAVE_C_STATE set =%d\n", status->value);
  const bool on = status->value != 0;
  ItemStatus store{};
  store.operation = OPERATION_SAVE;
  for (const PowerSaveOption &option : kPowerSaveOptions) {
    store.value = on ? option.on : option.off;
    if (C_ITEM *item = framework::Group0BObject(option.id)) item->SetItem(&store);
  }
  status->result = RESULT_DONE;
}
