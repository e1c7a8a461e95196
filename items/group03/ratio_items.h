// The core, cache and graphics ratio items, the core select items that address them, and the
// module-wide state they share: the staging arrays and the performance-core count.
#pragma once
#include <stdint.h>

#include "framework/item.h"
#include "items/shared/cross_group_state.h"

namespace cpu {

inline constexpr uint8_t ALL_CORES = 0xFF;
inline constexpr uint32_t kStagedCores = 8;

// Written while the group is built; read afterwards.
extern uint8_t PCoreCount;
// Turbo ratios staged for the next apply or store of all cores; 0 = leave the entry alone.
// Each entry is one byte read and written with relaxed atomics by any host thread.
extern uint8_t PCoreApplyRatios[kStagedCores];
extern uint8_t PCoreStoreRatios[kStagedCores];
extern uint8_t ECoreApplyRatios[kStagedCores];
extern uint8_t ECoreStoreRatios[kStagedCores];

}  // namespace cpu

// Which physical core the per-core ratio items address: 0 to 7, or ALL_CORES.
class C_CORE_SELECT_ITEM : public C_ITEM {
 public:
  explicit C_CORE_SELECT_ITEM(const ItemDescriptor *descriptor);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;

 private:
  uint8_t selectedCore;
};

// Turbo ratio of the selected performance or efficient core, and the default ratio of the
// selected performance core. Setting one core only stages its ratio; setting ALL_CORES
// applies (MSR 0x1AD or 0x650) or stores (OCMR settings) every staged entry.
class C_TURBO_RATIO_ITEM : public C_ITEM {
 public:
  explicit C_TURBO_RATIO_ITEM(const ItemDescriptor *descriptor);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;

 private:
  void ApplyAllCores(ItemStatus *status, bool performance);
  void StoreAllCores(ItemStatus *status, bool performance);
  // A store sets it, an apply clears it: an apply right after a store writes the stored
  // ratios into the variables instead of the registers.
  uint8_t SwPatchFlag;
};

// The ring (cache) ratio: MSR 0x620 and the ring domain's overclocking ratio.
class C_RING_RATIO_ITEM : public C_ITEM {
 public:
  explicit C_RING_RATIO_ITEM(const ItemDescriptor *descriptor);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;
};

// The graphics ratio: the graphics domain's overclocking ratio, else the limit and capability
// bytes at 0xFEDC5994 and 0xFEDC5998. Value = ratio - 1.
class GT_RATIO_ITEM : public C_ITEM {
 public:
  explicit GT_RATIO_ITEM(const ItemDescriptor *descriptor);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;
};
