#include "items/group09/overclocking_profile_items.h"

#include "items/shared/cross_group_state.h"
#include "platform/msr_access.h"

namespace {

constexpr uint32_t kPlatformInfoMsr = 0xCE;
constexpr uint64_t kRatioLimitsProgrammable = 1ull << 28;
constexpr uint32_t kManualModeObject = 0x03FF0090;
constexpr uint32_t kCustomizedRatioAnswer = 2;
constexpr uint32_t kKeepStoredRatio = 255;
constexpr uint32_t kManualMode = 1;

}  // namespace

C_CUSTOMIZED_RATIO_ITEM::C_CUSTOMIZED_RATIO_ITEM(const ItemDescriptor *descriptor,
                                                 uint32_t fieldSize, uint32_t fieldOffset)
    : C_OCMR_SETTINGS_ITEM(descriptor, fieldSize, fieldOffset) {
  // An MSR that cannot be read counts as 0: the ratios count as not programmable.
  if (!(platform::ReadMsr(kPlatformInfoMsr) & kRatioLimitsProgrammable))
    descriptor_.flags |= ITEM_FLAG_INTERNAL;
}

void C_CUSTOMIZED_RATIO_ITEM::GetItem(ItemStatus *status) {
  C_VALUE_ITEM::GetItem(status);
  status->value = kCustomizedRatioAnswer;
  status->result = RESULT_DONE;
}

void C_CUSTOMIZED_RATIO_ITEM::SetItem(ItemStatus *status) {
  if (status->value != kKeepStoredRatio) C_VALUE_ITEM::SetItem(status);
  status->result = RESULT_DONE;
}

void C_OVERCLOCKING_MODE_ITEM::GetItem(ItemStatus *status) {
  ItemStatus manual{};
  if (C_ITEM *object = cpu::Group03Object(kManualModeObject)) object->GetItem(&manual);
  C_VALUE_ITEM::GetItem(status);
  // Must follow the base call, which fills status->value. Without the group 0x03 object,
  // manual.value keeps its initial 0 and the stored byte stands.
  if (manual.value != 0) status->value = kManualMode;
  status->result = RESULT_DONE;
}

void C_OVERCLOCKING_MODE_ITEM::SetItem(ItemStatus *status) {
  C_VALUE_ITEM::SetItem(status);
  status->result = RESULT_DONE;
}
