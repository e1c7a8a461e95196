#include "flash/writing_phase.h"

#include "flash/block_loops.h"
#include "flash/bsa_carry_over.h"
#include "flash/call_state.h"
#include "flash/flash_commands.h"
#include "flash/flash_plan.h"
#include "flash/flash_transport.h"
#include "flash/messages.h"
#include "flash/port_signals.h"
#include "flash/record_store.h"
#include "flash/result_codes.h"
#include "flash/variable_service.h"
#include "platform/memory_helpers.h"
#include "tarnfeld/flash_library.h"


namespace flash {
namespace {

constexpr uint8_t kPostPhaseStart = 0xF0;
constexpr uint8_t kPostPhaseEnd = 0xFF;
constexpr uint8_t kCmosUpdateState = 0x6E;
constexpr uint8_t kCmosUpdating = 0x5A;

// Filled by a check call and read by the update that follows; without a check they are 0 and
// skipped areas subtract nothing.
uint32_t g_areaCounts[kCountedAreaCount];

bool Selected(AreaCondition condition) { return AreaWrittenWith(condition, g_flags); }

bool Differs(const uint8_t *image, const CountedArea &area) {
  for (uint32_t i = 0; i < area.partCount; ++i) {
    const FlashRange &part = area.parts[i];
    if (platform::MemCompare(image + part.offset, InstalledAt(part.offset), part.length) != 0)
      return true;
  }
  return false;
}

void WriteArea(const uint8_t *image, const CountedArea &area) {
  for (uint32_t i = 0; i < area.partCount; ++i) {
    const FlashRange &part = area.parts[i];
    OutputPostCode(part.postCode);
    write_range(part.offset, image + part.offset, part.length);
  }
}

// Changed blocks only: every part compared block by block, in the check too; the area is
// written when one of its blocks was.
bool WriteChangedBlocks(const uint8_t *image, const CountedArea &area) {
  bool any = false;
  for (uint32_t i = 0; i < area.partCount; ++i) {
    const FlashRange &part = area.parts[i];
    if (write_changed_range(part.offset, image + part.offset, part.length, 0, part.postCode))
      any = true;
  }
  return any;
}

void WriteCountedAreas(const uint8_t *image) {
  const bool checkCall = CheckOnly();
  for (uint32_t k = 0; k < kCountedAreaCount; ++k) {
    const CountedArea &area = kCountedAreas[k];
    const uint32_t before = TELM_block_count;
    bool written;
    if (ChangedBlocksOnly()) {
      written = Selected(area.condition) && WriteChangedBlocks(image, area);
    } else {
      written = Selected(area.condition) && (!area.compared || checkCall || Differs(image, area));
      if (written) WriteArea(image, area);
    }
    if (written) {
      if (checkCall) g_areaCounts[k] = TELM_block_count - before;
    } else if (checkCall) {
      g_areaCounts[k] = 0;
    } else if (!area.isNvram) {
      TELM_block_count -= g_areaCounts[k];
    }
    if (written || !area.isNvram) notify_step();
  }
}

}  // namespace

uint32_t RunWritingPhase(uint8_t *image) {
  const bool checkCall = CheckOnly();
  ResetFlashFailure();
  OutputPostCode(kPostPhaseStart);
  flash_begin();
  if ((g_flags & UPDATE_FLAG_CLEAR_NVRAM) != 0) flash_clear_nvram();
  // Changed blocks only: the NVRAM area, always written after this pass, erases and writes
  // the blocks that differ in its turn.
  if ((g_flags & UPDATE_FLAG_PARTIAL) == 0 && !checkCall && !ChangedBlocksOnly())
    for (const FlashRange &half : kNvramErase) erase_range(half.offset, half.length);
  if ((g_flags & UPDATE_FLAG_REPLACE_BSA) == 0) CarryOverBsaBlock(image);
  WriteCmos(kCmosUpdateState, kCmosUpdating);

  WriteCountedAreas(image);

  // The record block and the record store are one or the other.
  const bool recordBlock = Selected(AreaCondition::RecordBlock);
  if (ChangedBlocksOnly()) {
    if (recordBlock)
      write_changed_range(kRecordBlock.offset, image + kRecordBlock.offset, kRecordBlock.length, 0,
                          kRecordBlock.postCode);
    else if (MergeRecordStore(image))
      write_changed_range(kRecordStore.offset, image + kRecordStore.offset, kRecordStore.length,
                          kRecordStoreWrite, kRecordStore.postCode);
  } else if (recordBlock) {
    OutputPostCode(kRecordBlock.postCode);
    write_range(kRecordBlock.offset, image + kRecordBlock.offset, kRecordBlock.length);
  } else if (MergeRecordStore(image)) {
    OutputPostCode(kRecordStore.postCode);
    write_record_range(kRecordStore.offset, image + kRecordStore.offset, kRecordStore.length);
  }
  if (!checkCall) TELM_block_count = 0;
  flash_end();
  OutputPostCode(kPostPhaseEnd);
  WriteCmos(kCmosUpdateState, 0x00);

  // A flash the firmware could not erase or write is not an update that succeeded.
  if (FlashFailureSeen()) {
    StoreMessage(Message::FlashWriteFailed);
    return RESULT_FLASH_WRITE_FAILED;
  }
  StoreMessage(Message::UpdateCompleted);
  if (!checkCall && (g_flags & UPDATE_FLAG_SET_FTM) != 0) SetFtmActiveFlag();
  return RESULT_SUCCESS;
}

}  // namespace flash
