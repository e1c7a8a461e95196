#include "items/group13/led_nvram_item.h"

#include "firmware/firmware_variables.h"
#include "firmware/global_lock.h"
#include "platform/device_lock.h"

C_LED_NVRAM_ITEM::C_LED_NVRAM_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize,
                                   uint32_t fieldOffset)
    : C_NVRAM_ITEM(descriptor, firmware::kLedSetupName.units, firmware::kSetupGuid, fieldSize,
                   fieldOffset),
      shadowValue_(0) {
  // Read the variable now, during the load, through the cached read of C_VALUE_ITEM.
  ItemStatus status{};
  C_VALUE_ITEM::GetItem(&status);
  platform::StoreRelaxed(shadowValue_, status.value);
}

void C_LED_NVRAM_ITEM::GetItem(ItemStatus *status) {
  status->value = platform::LoadRelaxed(shadowValue_);
  status->result = RESULT_DONE;
}

void C_LED_NVRAM_ITEM::SetItem(ItemStatus *status) {
  uint32_t value = status->value & 0xFF;
  firmware::GlobalLockGuard lock;
  if (!lock.held()) return;  // result stays -1
  WriteValue(value);
  // Still under the lock, so that the shadow ends as the last value written, whichever
  // thread wrote it.
  platform::StoreRelaxed(shadowValue_, value);
  status->result = RESULT_DONE;
}
