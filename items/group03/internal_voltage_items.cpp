#include "items/group03/internal_voltage_items.h"

#include "cpu/oc_mailbox.h"
#include "items/group03/group03_objects.h"
#include "platform/debug_trace.h"
#include "platform/device_lock.h"
#include "platform/memory_helpers.h"
#include "platform/msr_access.h"

using platform::DebugTrace;
using namespace cpu;

namespace {

// One internal voltage item: its domain and the ranges of its sub-items (millivolts).
struct InternalVoltageRail {
  uint32_t id;
  uint8_t domain;
  uint32_t offsetMinimum;  // as the descriptor word: -999 is the 24-bit 0x00FFFC19
  uint32_t offsetCount;
  // Added to a millivolt offset for the host and subtracted on the way back: with 999, -50 mV is
  // shown as 949.
  int32_t offsetBias;
  uint32_t targetDefault;
  uint32_t targetMinimum;
  // Number of values from the minimum up, so 250 and 1671 reach 1920 mV.
  uint32_t targetCount;
  // Subtracted from a target for the host and added back when it is set. Each row has it equal to
  // targetMinimum; on a base of 250, 1000 mV is shown as 750.
  uint32_t targetBase;
};

// id, domain, offset minimum, count, offsetBias, target default, minimum, count, targetBase
constexpr InternalVoltageRail kRails[] = {
    {kCoreVoltageId, OC_DOMAIN_CORE, 0x00FFFC19, 1999, 999, 750, 250, 1671, 250},
    {kSystemAgentVoltageId, OC_DOMAIN_SYSTEM_AGENT, 0, 1000, 0, 300, 700, 601, 700},
    {kL2VoltageId, OC_DOMAIN_L2, 0x00FFFC19, 1999, 999, 750, 700, 1101, 700},
    {kCacheVoltageId, OC_DOMAIN_RING, 0x00FFFC19, 1999, 999, 750, 250, 1671, 250},
};

constexpr uint32_t kFlexRatioMsr = 0x194;  // bits 19:17: overclocking bins, 7 = unlimited
constexpr uint32_t kAvxOffsetShift = 5;
constexpr uint32_t kAvxOffsetMask = 0x1Fu << kAvxOffsetShift;
constexpr uint32_t kAvxOffsetLargest = 31;

// Null means the id has no row; GetItem and SetItem turn that into RESULT_FAILED before any
// mailbox access.
const InternalVoltageRail *RailOf(uint32_t id) {
  for (const InternalVoltageRail &rail : kRails)
    if (rail.id == id) return &rail;
  return nullptr;
}

// The same lookup for the functions that are handed a domain. The domains in the table are
// distinct, so a row found by id is found again here; OC_DOMAIN_GRAPHICS has no row and gives
// null.
const InternalVoltageRail *RailOfDomain(uint8_t domain) {
  for (const InternalVoltageRail &rail : kRails)
    if (rail.domain == domain) return &rail;
  return nullptr;
}

VoltageSubItemList ListOf(const InternalVoltageRail &rail) {
  VoltageSubItemList list = {};
  list.offset = {SUBITEM_OFFSET, 0, ITEM_FLAG_08000000, 0, rail.offsetMinimum, 1, rail.offsetCount};
  list.target = {SUBITEM_TARGET,     0, ITEM_FLAG_08000000, rail.targetDefault,
                 rail.targetMinimum, 1, rail.targetCount};
  list.mode = {SUBITEM_MODE, 0, ITEM_FLAG_08000000, 0, 0, 1, 2};
  list.end = kSubItemListEnd;
  return list;
}

bool BinsUnlimited() { return ((platform::ReadMsr(kFlexRatioMsr) >> 17) & 7) == 7; }

}  // namespace

C_GROUP3_CPU_INTERNAL_VOLTAGE::C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemDescriptor *descriptor)
    : C_ITEM(descriptor), list_{} {
  // A missing count object also reads as 0, so the efficient core count object has to be built
  // before this item, or the L2 item is flagged even where such cores exist.
  if (descriptor_.id == kL2VoltageId && Group03ObjectValue(kEfficientCoreCountObject) == 0)
    descriptor_.flags |= ITEM_FLAG_INTERNAL;
  if (const InternalVoltageRail *rail = RailOf(descriptor_.id)) list_ = ListOf(*rail);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem(ItemStatus *status) {
  const InternalVoltageRail *rail = RailOf(descriptor_.id);
  if (rail == nullptr) {
    status->result = RESULT_FAILED;
    return;
  }
  GetInternalVoltage(status, rail->domain);
  DebugTrace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x%08X\n", descriptor_.id);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem(ItemStatus *status) {
  const InternalVoltageRail *rail = RailOf(descriptor_.id);
  if (rail == nullptr) {
    status->result = RESULT_FAILED;
    return;
  }
  SetInternalVoltage(status, rail->domain);
  DebugTrace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x%08X\n", descriptor_.id);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage(ItemStatus *status, uint8_t domain) {
  DebugTrace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage\n");
  const InternalVoltageRail *rail = RailOfDomain(domain);
  VfItem vf = {};
  vf.DomainId = domain;
  vf.SubIndex = 0;
  uint32_t completion = 0;
  uint32_t result = GetVfSettings(&vf, &completion);
  // A failed read leaves zeros in vf, which must not be shown to the host as real settings.
  if (rail == nullptr || !OcSucceeded(result, completion)) {
    DebugTrace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n",
               completion);
    status->result = RESULT_FAILED;
    return;
  }
  const OcVfSettings &settings = vf.VfSettings;
  const uint32_t offset = static_cast<uint32_t>(settings.VoltageOffset + rail->offsetBias);
  // A target at or below the base is shown as 0, which keeps the unsigned subtraction from
  // wrapping.
  const uint32_t target =
      settings.VoltageTarget > rail->targetBase ? settings.VoltageTarget - rail->targetBase : 0;
  const uint32_t mode = settings.VoltageTargetMode;
  // The object's list keeps what was read last; the host gets a copy of its own, so a
  // second thread's refresh cannot tear it.
  platform::StoreRelaxed(list_.offset.value, offset);
  platform::StoreRelaxed(list_.target.value, target);
  platform::StoreRelaxed(list_.mode.value, mode);
  VoltageSubItemList copy = ListOf(*rail);
  copy.offset.value = offset;
  copy.target.value = target;
  copy.mode.value = mode;
  // A null or short buffer is left unwritten, though list_ already holds the new values by then.
  if (status->dataBuffer == nullptr || status->dataSize < sizeof copy) {
    status->result = RESULT_BUFFER_TOO_SMALL;
  } else {
    platform::MemCopy(status->dataBuffer, &copy, sizeof copy);
    status->dataSize = sizeof copy;
    status->result = RESULT_DONE;
  }
  TraceVfSettings(vf, true);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage(ItemStatus *status, uint8_t domain) {
  DebugTrace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage\n");
  const InternalVoltageRail *rail = RailOfDomain(domain);
  if (rail == nullptr) {
    status->result = RESULT_FAILED;
    return;
  }
  FivrConfig fivr = {};
  uint32_t completion = 0;
  // A failure of this read or of the write after it is traced, and the voltage change still goes
  // on; the item's result depends on the voltage/frequency commands further down.
  uint32_t result = GetFivrConfig(&fivr, &completion);
  if (!OcSucceeded(result, completion)) {
    // Bit 2 is written back as read, so nothing is written without a read.
    DebugTrace("GetFivrConfig error!!! error code:0x%x \n", completion);
  } else {
    fivr.ConfigBit3 = 0;
    completion = 0;
    result = SetFivrConfig(fivr, &completion);
    if (!OcSucceeded(result, completion))
      DebugTrace("SetFivrConfig error!!! error code:0x%x \n", completion);
  }

  VfItem vf = {};
  vf.DomainId = domain;
  vf.SubIndex = 0;
  completion = 0;
  // SetVfSettings sends the whole record, so without this read the ratio and any voltage missing
  // from the host's list would go out as 0.
  result = GetVfSettings(&vf, &completion);
  if (!OcSucceeded(result, completion)) {
    DebugTrace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n",
               completion);
    status->result = RESULT_FAILED;
    return;
  }

  // The pairs are read only inside the host's buffer, up to the end marker.
  const uint8_t *pairs = static_cast<const uint8_t *>(status->dataBuffer);
  const uint32_t words = pairs == nullptr ? 0 : status->dataSize / 4;
  const char *pairTrace = domain == OC_DOMAIN_SYSTEM_AGENT ? "*ptr  : 0x%X, *(ptr + 1) : 0x%X\n"
                                                           : "*ptr  : 0x%X, *(ptr + 1)  : 0x%X\n";
  // Both words of a pair must lie inside the buffer, so a dataSize of 20 gives five words, two
  // pairs and an ignored last word. With a null buffer the loop does not run. If a subId repeats,
  // its last pair wins.
  for (uint32_t w = 0; w + 1 < words; w += 2) {
    const uint32_t subId = platform::LoadLe32(pairs + 4 * w);
    if (subId == kSubItemListEnd) break;
    const uint32_t value = platform::LoadLe32(pairs + 4 * (w + 1));
    DebugTrace(pairTrace, subId, value);
    switch (subId) {
      case SUBITEM_OFFSET:
        // The unsigned difference wraps and the cast to 16 bits brings the sign back: 949 - 999 is
        // 0xFFFFFFCE, stored as -50.
        vf.VfSettings.VoltageOffset = static_cast<int16_t>(value - rail->offsetBias);
        break;
      case SUBITEM_TARGET:
        // 0 stays 0 mV and does not become the base, so a list read while no target is set can be
        // sent back without creating one.
        vf.VfSettings.VoltageTarget =
            value == 0 ? 0 : static_cast<uint16_t>(value + rail->targetBase);
        break;
      case SUBITEM_MODE:
        vf.VfSettings.VoltageTargetMode = static_cast<uint8_t>(value);
        break;
      default:
        break;
    }
  }
  TraceVfSettings(vf, false);

  // Placed after the loop because the mode pair may follow the target pair in the host's list.
  if (!BinsUnlimited() && vf.VfSettings.VoltageTargetMode == 0) vf.VfSettings.VoltageTarget = 0;
  completion = 0;
  result = SetVfSettings(vf, &completion);
  if (!OcSucceeded(result, completion)) {
    DebugTrace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n",
               completion);
    status->result = RESULT_FAILED;
    return;
  }
  status->result = RESULT_DONE;
}

C_AVX_OFFSET_ITEM::C_AVX_OFFSET_ITEM(const ItemDescriptor *descriptor) : C_ITEM(descriptor) {
  uint32_t word = 0;
  uint32_t completion = 0;
  uint32_t result = OcMailboxQuery(kOcMailboxType, OC_GET_AVX_OFFSET, &word, &completion);
  // The offset found at construction becomes the default; a failed query leaves the descriptor's
  // own. A word of 0x60 gives 3.
  if (OcSucceeded(result, completion))
    descriptor_.defaultValue = (word & kAvxOffsetMask) >> kAvxOffsetShift;
}

void C_AVX_OFFSET_ITEM::GetItem(ItemStatus *status) {
  DebugTrace("C_AVX_OFFSET_ITEM::GetItem\n");
  uint32_t word = 0;
  uint32_t completion = 0;
  uint32_t result = OcMailboxQuery(kOcMailboxType, OC_GET_AVX_OFFSET, &word, &completion);
  if (!OcSucceeded(result, completion)) {
    status->result = RESULT_FAILED;
    return;
  }
  status->value = (word & kAvxOffsetMask) >> kAvxOffsetShift;
  status->result = RESULT_DONE;
}

void C_AVX_OFFSET_ITEM::SetItem(ItemStatus *status) {
  DebugTrace("C_AVX_OFFSET_ITEM::SetItem\n");
  // A larger value would reach the settings above bit 9.
  if (status->value > kAvxOffsetLargest) {
    status->result = RESULT_FAILED;
    return;
  }
  uint32_t word = 0;
  uint32_t completion = 0;
  // A value of 3 is sent as 0x60 within the mask. The word handed back is the one from before the
  // change and is not needed here.
  uint32_t result =
      OcMailboxModify(kOcMailboxType, OC_GET_AVX_OFFSET, OC_SET_AVX_OFFSET, kAvxOffsetMask,
                      status->value << kAvxOffsetShift, &word, &completion);
  status->result = OcSucceeded(result, completion) ? RESULT_DONE : RESULT_FAILED;
}
