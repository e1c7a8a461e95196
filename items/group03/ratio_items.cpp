#include "items/group03/ratio_items.h"

#include "cpu/oc_mailbox.h"
#include "items/group03/group03_objects.h"
#include "platform/debug_trace.h"
#include "platform/device_lock.h"
#include "platform/msr_access.h"
#include "platform/physical_access.h"
#include "platform/system_services.h"

using platform::DebugTrace;
using platform::LoadRelaxed;
using platform::StoreRelaxed;

namespace cpu {

// Set when the performance core select item is built. ApplyAllCores looks for the highest ratio
// among this many entries, so that item must exist before ratios are applied.
uint8_t PCoreCount = 0;
// Staged ratios by core index, Apply for the processor and Store for the stored-ratio objects.
// They are full ratios, not steps, and 0 means nothing is staged for that core. This code does not
// clear an entry after use, so it takes part again in the next ALL_CORES call.
uint8_t PCoreApplyRatios[kStagedCores] = {};
uint8_t PCoreStoreRatios[kStagedCores] = {};
uint8_t ECoreApplyRatios[kStagedCores] = {};
uint8_t ECoreStoreRatios[kStagedCores] = {};
uint8_t GtRatioItemPresent = 1;

namespace {

constexpr uint32_t kPlatformInfoMsr = 0xCE;       // bit 28: ratio limits programmable; 15:8
constexpr uint32_t kFlexRatioMsr = 0x194;         // 15:8 flex ratio; 19:17 overclocking bins
constexpr uint32_t kMiscEnableMsr = 0x1A0;        // bit 38: turbo disabled
constexpr uint32_t kPerformanceTurboMsr = 0x1AD;  // byte i: performance core entry i
constexpr uint32_t kEfficientTurboMsr = 0x650;    // byte i: efficient core entry i
constexpr uint32_t kRingRatioMsr = 0x620;         // 6:0 highest, 14:8 lowest ring ratio

constexpr uint32_t kGraphicsRatioLimit = 0xFEDC5994;
constexpr uint32_t kGraphicsRatioCapability = 0xFEDC5998;
constexpr uint16_t kIntelVendorId = 0x8086;
constexpr uint32_t kRingMinimumRatio = 8;

// Read-modify-writes of the turbo and ring ratio MSRs, so that two host threads applying at
// once each keep the other's bytes.
platform::DeviceLock g_ratioMsrLock;

bool TurboDisabled() { return (platform::ReadMsr(kMiscEnableMsr) >> 38) & 1; }
uint32_t OverclockingBins(uint64_t flexRatio) { return (flexRatio >> 17) & 7; }
constexpr uint32_t kUnlimitedBins = 7;

// Asks the select item through its GetItem. Without a built object the answer is 0, which is core
// 0.
uint8_t CoreIndex(uint32_t selectItem) {
  return static_cast<uint8_t>(Group03ObjectValue(selectItem));
}

uint8_t ReadPhysByte(uint32_t address) {
  uint8_t value = 0;  // an unmappable page reads as 0
  platform::ReadPhys8(address, &value);
  return value;
}

// A domain's voltage/frequency record through the overclocking mailbox; a failure is traced
// under the caller's name ("C_RING_RATIO_ITEM::SetItem") and answers false.
bool ReadVf(uint8_t domain, VfItem *vf, const char *caller) {
  *vf = {};
  vf->DomainId = domain;
  uint32_t completion = 0;
  const uint32_t result = GetVfSettings(vf, &completion);
  if (OcSucceeded(result, completion)) return true;
  DebugTrace("[%s]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n",
             caller, completion);
  return false;
}

// The domain's voltages are sent along with the ratio, so vf should come from ReadVf with the
// ratio changed; a zeroed record would clear the voltages.
bool WriteVf(const VfItem &vf, const char *caller) {
  uint32_t completion = 0;
  const uint32_t result = SetVfSettings(vf, &completion);
  if (OcSucceeded(result, completion)) return true;
  DebugTrace("[%s]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n",
             caller, completion);
  return false;
}

}  // namespace

}  // namespace cpu

using namespace cpu;

C_CORE_SELECT_ITEM::C_CORE_SELECT_ITEM(const ItemDescriptor *descriptor)
    : C_ITEM(descriptor), selectedCore(0) {
  if (descriptor_.id == kPerformanceCoreSelectId) {
    // The count object has to be built before this item; a missing one gives a count of 0, here
    // and in PCoreCount.
    descriptor_.count = Group03ObjectValue(kPerformanceCoreCountObject);
    PCoreCount = static_cast<uint8_t>(descriptor_.count);
  } else if (descriptor_.id == kEfficientCoreSelectId) {
    descriptor_.count = Group03ObjectValue(kEfficientCoreCountObject);
  }
}

void C_CORE_SELECT_ITEM::GetItem(ItemStatus *status) {
  status->value = LoadRelaxed(selectedCore);
  status->result = RESULT_DONE;
}

void C_CORE_SELECT_ITEM::SetItem(ItemStatus *status) {
  // The low byte is kept without a range test, which also lets ALL_CORES through;
  // C_TURBO_RATIO_ITEM tests the index where it uses it.
  StoreRelaxed(selectedCore, static_cast<uint8_t>(status->value));
  status->result = RESULT_DONE;
}

C_TURBO_RATIO_ITEM::C_TURBO_RATIO_ITEM(const ItemDescriptor *descriptor)
    : C_ITEM(descriptor), SwPatchFlag(0) {
  // The default-ratio item keeps the descriptor it was given; its values come from support objects
  // and SetItem ignores it.
  if (descriptor_.id == kDefaultPerformanceRatioId) return;
  const bool performance = descriptor_.id == kPerformanceRatioId;
  const uint64_t platformInfo = platform::ReadMsr(kPlatformInfoMsr);
  const uint64_t flexRatio = platform::ReadMsr(kFlexRatioMsr);
  // For the efficient cores the base comes from a support object, which must be built first or the
  // base is 0.
  const uint32_t baseRatio = performance ? static_cast<uint32_t>((platformInfo >> 8) & 0xFF)
                                         : Group03ObjectValue(kLowestEfficientRatioObject);
  const uint32_t flex = static_cast<uint32_t>((flexRatio >> 8) & 0xFF);
  // The flex ratio becomes the minimum when the limits are programmable, turbo is on and a flex
  // ratio is set; otherwise the base ratio does. GetItem subtracts this minimum and SetItem adds
  // it, so it fixes what a host value means: with 8, value 49 is ratio 57.
  if (((platformInfo >> 28) & 1) == 0) {
    descriptor_.flags |= ITEM_FLAG_40000000;
    descriptor_.minimum = baseRatio;
  } else if (TurboDisabled() || flex == 0) {
    descriptor_.minimum = baseRatio;
  } else {
    descriptor_.minimum = flex;
  }

  uint32_t regs[4] = {0, 0, 0, 0};
  CpuidEx(6, 0, regs);
  // CPUID leaf 6 reports turbo support in EAX bit 1.
  if ((regs[0] & 0x2) == 0) descriptor_.flags |= ITEM_FLAG_40000000;

  OcCapabilities capabilities = {};
  capabilities.DomainId = OC_DOMAIN_CORE;
  uint32_t completion = 0;
  uint32_t result = GetOcCapabilities(&capabilities, &completion);
  // Without an answer the descriptor's own count stays, next to the minimum and flags already set.
  if (!OcSucceeded(result, completion)) return;
  if (capabilities.RatioOcSupported == 0) descriptor_.flags |= ITEM_FLAG_40000000;
  uint32_t highest;
  // With unlimited bins the ceiling is the limit the mailbox reports, otherwise the ratio now in
  // entry 0 of the turbo register.
  if (OverclockingBins(flexRatio) == kUnlimitedBins) {
    highest = capabilities.MaxOcRatioLimit;
  } else {
    highest = static_cast<uint32_t>(
        platform::ReadMsr(performance ? kPerformanceTurboMsr : kEfficientTurboMsr) & 0xFF);
  }
  // Both ends count: 8 to 57 gives 50 values, 0 to 49.
  descriptor_.count = highest - descriptor_.minimum + 1;
}

void C_TURBO_RATIO_ITEM::GetItem(ItemStatus *status) {
  const uint32_t id = descriptor_.id;
  const uint8_t index =
      CoreIndex(id == kEfficientRatioId ? kEfficientCoreSelectId : kPerformanceCoreSelectId);
  DebugTrace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X, ItemStatus.value = 0x%X\n", id,
             static_cast<uint32_t>(index));
  // The bound also protects the shifts and the table below: the register has 8 bytes and the table
  // 8 entries, so kStagedCores must not exceed 8. For a larger index the value stays as the caller
  // passed it and the result is still RESULT_DONE.
  if (index < kStagedCores) {
    if (TurboDisabled()) {
      status->value = 0;
    } else {
      uint32_t ratio;
      if (id == kPerformanceRatioId) {
        // Index 2 shifts by 16, so 0x39 in bits 23:16 is ratio 57, shown as 49 with a minimum of
        // 8.
        ratio =
            static_cast<uint32_t>(platform::ReadMsr(kPerformanceTurboMsr) >> (8 * index)) & 0xFF;
      } else if (id == kEfficientRatioId) {
        ratio = static_cast<uint32_t>(platform::ReadMsr(kEfficientTurboMsr) >> (8 * index)) & 0xFF;
      } else {
        ratio = Group03ObjectValue(kDefaultPerformanceRatioObjects[index]);
      }
      // A ratio below the minimum is shown as 0, so the subtraction cannot wrap.
      status->value = ratio > descriptor_.minimum ? ratio - descriptor_.minimum : 0;
    }
  }
  DebugTrace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X\n", status->value);
  status->result = RESULT_DONE;
}

void C_TURBO_RATIO_ITEM::SetItem(ItemStatus *status) {
  const uint32_t id = descriptor_.id;
  // Returns with the status untouched, its result included.
  if (id == kDefaultPerformanceRatioId) return;
  const bool performance = id == kPerformanceRatioId;
  DebugTrace("C_TURBO_RATIO_ITEM::SetItem 0x%X, pStatus->value = 0x%X, pStatus->operation = 0x%X\n",
             id, status->value, status->operation);
  const uint8_t index = CoreIndex(performance ? kPerformanceCoreSelectId : kEfficientCoreSelectId);
  DebugTrace("C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0x%X, SwPatchFlag = 0x%X\n",
             static_cast<uint32_t>(index), static_cast<uint32_t>(LoadRelaxed(SwPatchFlag)));
  status->result = RESULT_DONE;
  const uint8_t ratio = static_cast<uint8_t>(status->value + descriptor_.minimum);
  // Apply is tested first, so a request with both bits set is handled as an apply. With neither
  // bit nothing is staged and the answer is RESULT_DONE.
  if (status->operation & OPERATION_APPLY) {
    if (index == ALL_CORES) {
      // The flag is 1 when the previous request on this item was a save. An ALL_CORES apply right
      // after one goes to the stored-ratio objects instead of the registers, and clearing the flag
      // below lets the next apply reach the processor.
      if (LoadRelaxed(SwPatchFlag) != 0) {
        StoreAllCores(status, performance);
      } else {
        ApplyAllCores(status, performance);
        if (status->result != RESULT_DONE) return;
      }
    } else if (index < kStagedCores) {
      // The ratio is only staged here; the processor sees it at the next ALL_CORES apply that
      // reaches ApplyAllCores.
      StoreRelaxed((performance ? PCoreApplyRatios : ECoreApplyRatios)[index], ratio);
    } else {
      status->result = RESULT_FAILED;
    }
    StoreRelaxed(SwPatchFlag, uint8_t{0});
  } else if (status->operation & OPERATION_SAVE) {
    if (index == ALL_CORES) {
      StoreAllCores(status, performance);
      ItemStatus mode = {};
      C_ITEM *modeObject =
          Group03Object(performance ? kPerformanceRatioModeObject : kEfficientRatioModeObject);
      if (modeObject != nullptr) {
        // The status starts from the object's own answer, then value and operation are replaced
        // for the save. Without the object the ratios are still handed over and the mode is left
        // alone.
        modeObject->GetItem(&mode);
        mode.value = 2;
        mode.operation = OPERATION_SAVE;
        modeObject->SetItem(&mode);
      }
    } else if (index < kStagedCores) {
      StoreRelaxed((performance ? PCoreStoreRatios : ECoreStoreRatios)[index], ratio);
    } else {
      status->result = RESULT_FAILED;
    }
    StoreRelaxed(SwPatchFlag, uint8_t{1});
  }
}

// Every stored entry that is not 0 goes to its stored-ratio support object with the
// caller's status, so the variable is written whenever that status asks for a save.
void C_TURBO_RATIO_ITEM::StoreAllCores(ItemStatus *status, bool performance) {
  const uint8_t *staged = performance ? PCoreStoreRatios : ECoreStoreRatios;
  const uint32_t firstObject =
      performance ? kPerformanceStoredRatioObject0 : kEfficientStoredRatioObject0;
  // Taken before the loop, which overwrites operation. An apply is passed on as a save so that the
  // objects are asked to store; once an entry has been passed on, the caller's status keeps that
  // operation.
  const bool fromApply = (status->operation & OPERATION_APPLY) != 0;
  for (uint32_t i = 0; i < kStagedCores; ++i) {
    const uint8_t entry = LoadRelaxed(staged[i]);
    if (entry == 0) continue;
    status->value = entry;
    if (fromApply) status->operation = OPERATION_SAVE;
    if (C_ITEM *object = Group03Object(firstObject + i)) object->SetItem(status);
  }
  status->result = RESULT_DONE;
}

void C_TURBO_RATIO_ITEM::ApplyAllCores(ItemStatus *status, bool performance) {
  // One snapshot of the staged entries for the register and the mailbox alike.
  uint8_t staged[kStagedCores];
  for (uint32_t i = 0; i < kStagedCores; ++i)
    staged[i] = LoadRelaxed((performance ? PCoreApplyRatios : ECoreApplyRatios)[i]);
  {
    platform::DeviceLockGuard guard(g_ratioMsrLock);
    const uint32_t msr = performance ? kPerformanceTurboMsr : kEfficientTurboMsr;
    // The read belongs under the lock because the write replaces the whole register; an update
    // made in between would be lost.
    uint64_t ratios = platform::ReadMsr(msr);
    for (uint32_t i = 0; i < kStagedCores; ++i) {
      if (staged[i] == 0) continue;
      // For i = 2 and ratio 57, bits 23:16 are cleared and set to 0x39. Bytes of cores with
      // nothing staged keep what the register had.
      ratios = (ratios & ~(uint64_t{0xFF} << (8 * i))) | (uint64_t{staged[i]} << (8 * i));
    }
    platform::WriteMsr(msr, ratios);
  }
  // The efficient cores are finished with the register; the mailbox ratio below is taken from the
  // performance cores.
  if (!performance) return;

  uint8_t highest = 0;
  // Entries past the performance core count must not raise the maximum. With three cores staged at
  // 57, 57 and 55 the highest is 57.
  const uint32_t cores = PCoreCount < kStagedCores ? PCoreCount : kStagedCores;
  for (uint32_t i = 0; i < cores; ++i)
    if (staged[i] > highest) highest = staged[i];
  // With limited bins the mailbox is left alone and the register write above is the whole change.
  if (OverclockingBins(platform::ReadMsr(kFlexRatioMsr)) != kUnlimitedBins) return;

  VfItem vf;
  // From here on a failure is reported while the turbo register already holds the new ratios; they
  // are not taken back.
  if (!ReadVf(OC_DOMAIN_CORE, &vf, "C_TURBO_RATIO_ITEM::SetItem")) {
    status->result = RESULT_FAILED;
    return;
  }
  vf.VfSettings.MaxOcRatio = highest;
  TraceVfSettings(vf, false);
  if (!WriteVf(vf, "C_TURBO_RATIO_ITEM::SetItem")) status->result = RESULT_FAILED;
}

C_RING_RATIO_ITEM::C_RING_RATIO_ITEM(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {
  DebugTrace("C_RING_RATIO_ITEM::Constructor Start...\n");
  OcCapabilities capabilities = {};
  capabilities.DomainId = OC_DOMAIN_RING;
  uint32_t completion = 0;
  GetOcCapabilities(&capabilities, &completion);  // a failure leaves the zeroed record
  // Also taken after a failed query, since RatioOcSupported is then still 0. The descriptor's own
  // range stays in place.
  if (capabilities.RatioOcSupported == 0) {
    descriptor_.flags |= ITEM_FLAG_INTERNAL;
    return;
  }
  descriptor_.minimum = kRingMinimumRatio;
  uint32_t highest;
  if (OverclockingBins(platform::ReadMsr(kFlexRatioMsr)) == kUnlimitedBins)
    highest = capabilities.MaxOcRatioLimit;
  else
    highest = static_cast<uint32_t>(platform::ReadMsr(kRingRatioMsr) & 0x7F);
  // Ratio 8 is value 0, so a highest ratio of 50 gives 43 values.
  descriptor_.count = highest - kRingMinimumRatio + 1;
  DebugTrace("C_RING_RATIO_ITEM::Constructor End...\n");
}

void C_RING_RATIO_ITEM::GetItem(ItemStatus *status) {
  const uint32_t ratio = static_cast<uint32_t>(platform::ReadMsr(kRingRatioMsr) & 0x7F);
  status->value = ratio > descriptor_.minimum ? ratio - descriptor_.minimum : 0;
  status->result = RESULT_DONE;
}

void C_RING_RATIO_ITEM::SetItem(ItemStatus *status) {
  const uint8_t ratio = static_cast<uint8_t>(status->value + descriptor_.minimum);
  {
    platform::DeviceLockGuard guard(g_ratioMsrLock);
    uint64_t ring = platform::ReadMsr(kRingRatioMsr);
    // The mask covers the two 7-bit fields; bit 7, bit 15 and the bits above are written back as
    // read.
    ring &= ~uint64_t{0x7F7F};
    // The same ratio goes into the highest and the lowest field, which pins the ring to it: 45
    // gives 0x2D2D.
    ring |= (uint64_t{ratio} & 0x7F) | ((uint64_t{ratio} & 0x7F) << 8);
    platform::WriteMsr(kRingRatioMsr, ring);
  }
  VfItem vf;
  // The MSR lock is already released, as the mailbox has its own. Reading the record first keeps
  // the ring's voltage settings in the write that follows.
  if (!ReadVf(OC_DOMAIN_RING, &vf, "C_RING_RATIO_ITEM::SetItem")) {
    status->result = RESULT_FAILED;
    return;
  }
  vf.VfSettings.MaxOcRatio = ratio;
  if (!WriteVf(vf, "C_RING_RATIO_ITEM::SetItem")) {
    status->result = RESULT_FAILED;
    return;
  }
  status->result = RESULT_DONE;
}

GT_RATIO_ITEM::GT_RATIO_ITEM(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {
  DebugTrace("GT_RATIO_ITEM::Constructor Start...\n");
  platform::ReadIgdOrOgd(&platform::IGD_OR_OGD);
  uint16_t vendor = 0;
  platform::ReadIgdVendorId(&vendor);
  // vendor starts at 0, so the item is flagged as well when no vendor id was delivered.
  if (vendor != kIntelVendorId) {
    descriptor_.flags |= ITEM_FLAG_INTERNAL;
    return;
  }
  // Stored in the host's form, ratio less one: a capability byte of 24 gives a default of 23.
  descriptor_.defaultValue = static_cast<uint32_t>(ReadPhysByte(kGraphicsRatioCapability)) - 1;
  descriptor_.flags |= ITEM_FLAG_40000000;
  GtRatioItemPresent = 1;
  DebugTrace("GT_RATIO_ITEM::Constructor End...\n");
}

void GT_RATIO_ITEM::GetItem(ItemStatus *status) {
  VfItem vf;
  if (!ReadVf(OC_DOMAIN_GRAPHICS, &vf, "GT_RATIO_ITEM::GetItem")) {
    status->result = RESULT_FAILED;
    return;
  }
  uint32_t ratio = vf.VfSettings.MaxOcRatio;
  // A mailbox ratio of 0 counts as not set. The limit byte is tried next, and 0xFF there leads on
  // to the capability byte.
  if (ratio == 0) {
    ratio = ReadPhysByte(kGraphicsRatioLimit);
    if (ratio == 0xFF) ratio = ReadPhysByte(kGraphicsRatioCapability);
  }
  DebugTrace("[GT_RATIO_ITEM::GetItem]pStatus->value = %d \n", ratio);
  status->value = ratio - 1;
  status->result = RESULT_DONE;
}

void GT_RATIO_ITEM::SetItem(ItemStatus *status) {
  const uint32_t ratio = status->value + 1;
  VfItem vf;
  if (!ReadVf(OC_DOMAIN_GRAPHICS, &vf, "GT_RATIO_ITEM::SetItem")) {
    status->result = RESULT_FAILED;
    return;
  }
  vf.VfSettings.MaxOcRatio = static_cast<uint8_t>(ratio);
  if (!WriteVf(vf, "GT_RATIO_ITEM::SetItem")) {
    status->result = RESULT_FAILED;
    return;
  }
  // Written after the mailbox has accepted the ratio, so a refused one does not reach the byte
  // GetItem falls back to.
  platform::WritePhys8(kGraphicsRatioLimit, static_cast<uint8_t>(ratio));
  // The stored ratio follows only when the host asked for a save.
  status->operation |= OPERATION_APPLY;
  // The stored-ratio object is handed the ratio itself, cut to the byte written above: for a host
  // value of 23 it gets 24. The subtraction after the call turns the value back into the host's
  // form.
  status->value = ratio & 0xFF;
  if (C_ITEM *stored = Group03Object(kStoredGraphicsRatioObject)) stored->SetItem(status);
  status->value = status->value - 1;
  DebugTrace("[GT_RATIO_ITEM::SetItem]pStatus->value = %X \n", status->value);
  status->result = RESULT_DONE;
}
