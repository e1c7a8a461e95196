#include "items/group04/fan_multi_source.h"

#include "buses/super_io.h"
#include "firmware/global_lock.h"
#include "items/group04/fan_control_map.h"
#include "items/group04/fan_source_list.h"
#include "items/group04/monitor_source_update.h"
#include "platform/debug_trace.h"
#include "platform/memory_helpers.h"

namespace fans {
namespace {

constexpr uint32_t kListEnd = 0xFFFFFFFFu;
constexpr uint32_t kHighestFanId = 15;

// Registers of a fan's control bank: three source selectors in their low five bits, and
// the multi-source enable in bit 0 of kMultiSourceControl.
constexpr uint8_t kFirstSource = 0x00;
constexpr uint8_t kSecondSource = 0x1D;
constexpr uint8_t kThirdSource = 0x1E;
constexpr uint8_t kMultiSourceControl = 0x1F;
constexpr uint8_t kMultiSourceEnable = 0x01;
constexpr uint8_t kSelectorKeep = 0xE0;

using buses::SuperIo::Session;

void WriteSelector(Session &session, uint8_t bank, uint8_t reg, uint8_t selector) {
  uint8_t old = 0;
  session.ReadHwmRegister(bank, reg, &old);
  session.WriteHwmRegister(bank, reg, static_cast<uint8_t>((old & kSelectorKeep) | selector));
}

void ChangeControl(Session &session, uint8_t bank, bool enable) {
  uint8_t old = 0;
  session.ReadHwmRegister(bank, kMultiSourceControl, &old);
  uint8_t value = enable ? old | kMultiSourceEnable : old & ~kMultiSourceEnable;
  session.WriteHwmRegister(bank, kMultiSourceControl, value);
}

}  // namespace

bool QuilloMultiSourceSelection(uint32_t source, uint32_t fanId, uint32_t source1, uint32_t source2,
                                uint32_t source3) {
  platform::DebugTrace("QuilloMultiSourceSelection, FanId = %x, Source = %x \n", fanId & 0xFF,
                       source);
  // Only fans the board wires to a control bank can be programmed; the others keep their
  // lists in memory only.
  const FanControlRecord *fan = FindFan(fanId);
  if (fan == nullptr) return true;

  // Every selector is settled before the first write: a source without one is "no
  // source", so no register ever receives anything but a 5-bit selector.
  const bool multi = source == kMultiSourceMode;
  const uint8_t sel0 = SourceSelector(multi ? source1 : source);
  const uint8_t sel1 = multi ? SourceSelector(source2) : kNoSourceSelector;
  const uint8_t sel2 = multi && source3 != 0 ? SourceSelector(source3) : kNoSourceSelector;

  firmware::GlobalLockGuard lock(kMultiSourceLockAttempts);
  if (!lock.held()) return false;
  Session session;
  BeginMonitorSourceUpdate(session);
  const uint8_t bank = fan->controlBank;
  ChangeControl(session, bank, false);
  WriteSelector(session, bank, kFirstSource, sel0);
  if (multi) {
    WriteSelector(session, bank, kFirstSource, sel0);
    WriteSelector(session, bank, kSecondSource, sel1);
    WriteSelector(session, bank, kThirdSource, sel2);
    ChangeControl(session, bank, true);
  }
  EndMonitorSourceUpdate(session);
  return true;
}

}  // namespace fans

void C_FAN_MULTI_SOURCE_ITEM::GetItem(ItemStatus *status) {
  platform::DebugTrace("Group04 MultiSource Switch - GetItem 0x%x.\n", descriptor_.id);
  const uint32_t fanId = status->value;
  C_FAN_SOURCE_LIST *list = fans::FanSourceList(fanId);
  uint32_t words[C_FAN_SOURCE_LIST::kSlots];
  uint32_t count = 0;
  if (list != nullptr) {
    count = list->GetSourceCnt();
    for (uint32_t i = 0; i < count; ++i) words[i] = list->GetSource(i);
    words[count] = fans::kListEnd;
  } else {
    // A fan id without a list answers an empty list, its terminator counted.
    words[0] = fans::kListEnd;
    count = 1;
  }
  // The whole block, terminator included, must fit the host's buffer; nothing is written
  // past the capacity the host gave.
  const uint32_t blockWords = list != nullptr ? count + 1 : 1;
  if (status->dataBuffer == nullptr || status->dataSize / 4 < blockWords) {
    status->result = RESULT_BUFFER_TOO_SMALL;
    return;
  }
  uint8_t *out = static_cast<uint8_t *>(status->dataBuffer);
  for (uint32_t i = 0; i < blockWords; ++i) platform::StoreLe32(out + 4 * i, words[i]);
  platform::DebugTrace("bSourceCnt = %08X.\n", count);
  status->dataSize = count * 4;
  status->result = RESULT_DONE;
}

void C_FAN_MULTI_SOURCE_ITEM::SetItem(ItemStatus *status) {
  platform::DebugTrace("Group04 MultiSource Switch - SetItem 0x%x.\n", descriptor_.id);
  // Only words inside the host's buffer count; without a buffer the list is empty.
  const uint8_t *in = static_cast<const uint8_t *>(status->dataBuffer);
  const uint32_t capacityWords = in == nullptr ? 0 : status->dataSize / 4;
  uint32_t n = 0;
  while (n < capacityWords && platform::LoadLe32(in + 4 * n) != fans::kListEnd) ++n;
  platform::DebugTrace("bSourceCnt = %08X.\n", n);
  status->result = RESULT_DONE;
  if (n < 2) return;

  const uint32_t sources = n - 1;
  platform::DebugTrace("bSourceCnt = %08X:\n", sources);
  auto word = [in](uint32_t i) { return platform::LoadLe32(in + 4 * i); };
  const uint32_t fanId = word(0) & 0xFF;
  if (fanId == 0 || fanId > fans::kHighestFanId) return;
  C_FAN_SOURCE_LIST *list = fans::FanSourceList(fanId);
  if (list == nullptr) return;

  list->SetSourceCnt(sources);
  for (uint32_t i = 0; i < sources; ++i) list->SetSource(i, word(i + 1));

  bool programmed;
  if (sources == 3)
    programmed =
        fans::QuilloMultiSourceSelection(fans::kMultiSourceMode, fanId, word(1), word(2), word(3));
  else if (sources == 2)
    programmed =
        fans::QuilloMultiSourceSelection(fans::kMultiSourceMode, fanId, word(1), word(2), 0);
  else
    programmed = fans::QuilloMultiSourceSelection(word(1), fanId, 0, 0, 0);
  // The list is kept either way; a fan that could not be programmed is not reported done.
  if (!programmed) status->result = RESULT_NO_ANSWER;
}
