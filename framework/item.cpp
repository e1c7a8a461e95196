/*
 * Answers info, get and set requests for the basic item kinds. The base class refuses get and set,
 * and header and constant items override get alone. A value item serves a cached word, which
 * ReadValue fills on the first get and a save replaces.
 */
#include "framework/item.h"

C_ITEM::C_ITEM(const ItemDescriptor *descriptor) : descriptor_(*descriptor) {}

void C_ITEM::GetInfo(ItemDescriptor *out) { *out = descriptor_; }

void C_ITEM::GetItem(ItemStatus *status) { status->result = RESULT_NOT_SUPPORTED; }

void C_ITEM::SetItem(ItemStatus *status) { status->result = RESULT_NOT_SUPPORTED; }

void C_GROUP_HEADER_ITEM::GetItem(ItemStatus *status) {
  status->value = descriptor_.defaultValue;
  status->result = RESULT_DONE;
}

void C_CONSTANT_ITEM::GetItem(ItemStatus *status) {
  status->value = constantValue_;
  status->result = RESULT_DONE;
}

void C_VALUE_ITEM::GetItem(ItemStatus *status) {
  uint32_t value = CachedValue();
  if (value == kNotRead) {
    platform::DeviceLockGuard guard(valueLock_);
    value = CachedValue();  // a save may have filled it meanwhile
    if (value == kNotRead) {
      ReadValue(&status->value);
      value = status->value;
      SetCachedValue(value);
    }
  }
  status->value = value;
  status->result = RESULT_DONE;
  if (value == descriptor_.defaultValue) status->result |= RESULT_IS_DEFAULT;
}

void C_VALUE_ITEM::SetItem(ItemStatus *status) {
  if (status->operation & OPERATION_SAVE) {
    platform::DeviceLockGuard guard(valueLock_);
    SetCachedValue(status->value);
    WriteValue(status->value);
  }
  status->result = RESULT_DONE;
}

// Leaves the cache marked as unread, so a class without its own ReadValue comes back here on each
// GetItem until a save fills the cache.
void C_VALUE_ITEM::ReadValue(uint32_t *value) { *value = kNotRead; }

void C_VALUE_ITEM::WriteValue(uint32_t) {}
