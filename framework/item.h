// The item classes every item builds on: C_ITEM, C_GROUP_HEADER_ITEM, C_VALUE_ITEM, C_CONSTANT_ITEM.
#pragma once
#include <stdint.h>

#include "framework/item_model.h"
#include "platform/device_lock.h"

// Item objects live in the arena from load to unload; none is ever destroyed,
// so there is no virtual destructor (and no run-time support for one).
class C_ITEM {
 public:
  explicit C_ITEM(const ItemDescriptor *descriptor);
  virtual void GetInfo(ItemDescriptor *out);
  virtual void GetItem(ItemStatus *status);
  virtual void SetItem(ItemStatus *status);

 protected:
  ItemDescriptor descriptor_;
};

class C_GROUP_HEADER_ITEM : public C_ITEM {
 public:
  explicit C_GROUP_HEADER_ITEM(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {}
  void GetItem(ItemStatus *status) override;
};

class C_CONSTANT_ITEM : public C_ITEM {
 public:
  C_CONSTANT_ITEM(const ItemDescriptor *descriptor, uint32_t constantValue)
      : C_ITEM(descriptor), constantValue_(constantValue) {}
  void GetItem(ItemStatus *status) override;

 private:
  uint32_t constantValue_;
};

// A value with one home that the item reads once and then serves from its cache.
class C_VALUE_ITEM : public C_ITEM {
 public:
  static constexpr uint32_t kNotRead = 0xFFFFFFFFu;

  explicit C_VALUE_ITEM(const ItemDescriptor *descriptor)
      : C_ITEM(descriptor), cachedValue_(kNotRead) {}
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;
  virtual void ReadValue(uint32_t *value);
  virtual void WriteValue(uint32_t value);

 protected:
  // Host threads call GetItem and SetItem at once: the cache is one word, read and written
  // only through these.
  uint32_t CachedValue() const { return platform::LoadRelaxed(cachedValue_); }
  void SetCachedValue(uint32_t value) { platform::StoreRelaxed(cachedValue_, value); }

  uint32_t cachedValue_;
  // Held across a read of the value's home or a save and the cache's update with it, so
  // that two threads' saves (or a first read racing a save) cannot leave the cache holding
  // one value and the home another.
  platform::DeviceLock valueLock_;
};
