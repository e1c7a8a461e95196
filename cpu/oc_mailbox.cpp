#include "cpu/oc_mailbox.h"

#include "platform/debug_trace.h"
#include "platform/delay.h"
#include "platform/device_lock.h"
#include "platform/ferrox.h"

namespace cpu {
namespace {

// One command at a time: a second caller's write between another's write and read-back
// would hand it the wrong completion code and data.
platform::DeviceLock g_ocMailboxLock;

constexpr uint32_t kReadBackDelayMs = 10;

void ReadMailbox(uint32_t halves[2]) {
  halves[0] = 0;
  halves[1] = 0;
  FERROX_ReadMSR(kOcMailboxMsr, halves);
}

uint32_t WaitReady() {
  uint32_t busy = 1;
  uint16_t polls = 0;
  do {
    uint32_t halves[2];
    ReadMailbox(halves);
    busy = halves[1] >> 31;
    platform::DelayMilliseconds(1);
    ++polls;
  } while (busy == 1 && polls < kOcBusyPolls);
  return busy == 1 ? kOcResultBusy : kOcResultRan;
}

// Called with g_ocMailboxLock held.
uint32_t TransactLocked(uint32_t command, uint32_t *data, uint32_t *completion, bool returnsData) {
  uint32_t result = WaitReady();
  if (result != kOcResultRan) return result;
  const uint32_t written[2] = {*data, command | kOcRunBusy};
  FERROX_WriteMSR(kOcMailboxMsr, written);
  WaitReady();  // the read-backs below tell what happened
  uint32_t first[2];
  uint32_t second[2];
  ReadMailbox(first);
  platform::DelayMilliseconds(kReadBackDelayMs);
  ReadMailbox(second);
  if (first[1] != second[1] && first[0] != second[0]) return kOcResultReadBackMismatch;
  *completion = first[1] & 0xFF;
  if (returnsData) *data = first[0];
  return kOcResultRan;
}

uint32_t Transact(uint32_t type, uint32_t command, uint32_t *data, uint32_t *completion,
                  bool returnsData) {
  if (type != kOcMailboxType) return kOcResultWrongType;
  platform::DeviceLockGuard guard(g_ocMailboxLock);
  return TransactLocked(command, data, completion, returnsData);
}

constexpr uint32_t CommandWord(uint8_t code, uint8_t first, uint8_t second) {
  return code | (static_cast<uint32_t>(first) << 8) | (static_cast<uint32_t>(second) << 16);
}

uint32_t Bit(uint32_t word, uint32_t bit) { return (word >> bit) & 1; }

constexpr uint16_t kTargetLimitMv = 3999;   // 0xFFF units
constexpr int32_t kOffsetLowestMv = -1000;  // -0x400 units
constexpr int32_t kOffsetHighestMv = 999;   // +0x3FF units

}  // namespace

uint32_t OcMailboxSend(uint32_t type, uint32_t command, uint32_t data, uint32_t *completion) {
  return Transact(type, command, &data, completion, false);
}

uint32_t OcMailboxQuery(uint32_t type, uint32_t command, uint32_t *data, uint32_t *completion) {
  return Transact(type, command, data, completion, true);
}

uint32_t OcMailboxModify(uint32_t type, uint32_t queryCommand, uint32_t sendCommand, uint32_t mask,
                         uint32_t bits, uint32_t *data, uint32_t *completion) {
  if (type != kOcMailboxType) return kOcResultWrongType;
  platform::DeviceLockGuard guard(g_ocMailboxLock);
  uint32_t word = 0;
  uint32_t code = 0;
  uint32_t result = TransactLocked(queryCommand, &word, &code, true);
  if (result == kOcResultRan) *completion = code;
  if (!OcSucceeded(result, code)) return result;
  *data = word;
  word = (word & ~mask) | (bits & mask);
  return TransactLocked(sendCommand, &word, completion, false);
}

void BuildOcCommand(const void *record, OcCommandPair *pair, uint8_t code) {
  pair->data = 0;
  pair->command = 0;
  switch (code) {
    case OC_GET_CAPABILITIES: {
      auto *capabilities = static_cast<const OcCapabilities *>(record);
      pair->command = CommandWord(code, capabilities->DomainId, 0);
      break;
    }
    case OC_GET_VF_SETTINGS:
    case OC_SET_VF_SETTINGS: {
      auto *item = static_cast<const VfItem *>(record);
      pair->command = CommandWord(code, item->DomainId, item->SubIndex);
      if (code == OC_GET_VF_SETTINGS) break;
      uint16_t target = 0;
      int16_t offset = 0;
      ScaleVoltageTarget(item->VfSettings.VoltageTarget, &target, ToUnits);
      ScaleVoltageOffset(item->VfSettings.VoltageOffset, &offset, ToUnits);
      pair->data = item->VfSettings.MaxOcRatio | ((target & 0xFFFu) << 8) |
                   ((item->VfSettings.VoltageTargetMode & 1u) << 20) |
                   ((static_cast<uint32_t>(offset) & 0x7FFu) << 21);
      break;
    }
    case OC_GET_FIVR_CONFIG:
      pair->command = CommandWord(code, 0, 0);
      break;
    case OC_SET_FIVR_CONFIG: {
      auto *config = static_cast<const FivrConfig *>(record);
      pair->command = CommandWord(code, 0, 0);
      pair->data = ((config->ConfigBit2 & 1u) << 2) | ((config->ConfigBit3 & 1u) << 3);
      break;
    }
    default:
      break;
  }
}

uint32_t GetOcCapabilities(OcCapabilities *capabilities, uint32_t *completion) {
  OcCommandPair pair;
  BuildOcCommand(capabilities, &pair, OC_GET_CAPABILITIES);
  uint32_t result = OcMailboxQuery(kOcMailboxType, pair.command, &pair.data, completion);
  if (OcSucceeded(result, *completion)) {
    capabilities->MaxOcRatioLimit = static_cast<uint8_t>(pair.data);
    capabilities->RatioOcSupported = static_cast<uint8_t>(Bit(pair.data, 8));
    capabilities->VoltageOverridesSupported = static_cast<uint8_t>(Bit(pair.data, 9));
    capabilities->VoltageOffsetSupported = static_cast<uint8_t>(Bit(pair.data, 10));
  }
  return result;
}

uint32_t GetVfSettings(VfItem *item, uint32_t *completion) {
  OcCommandPair pair;
  BuildOcCommand(item, &pair, OC_GET_VF_SETTINGS);
  uint32_t result = OcMailboxQuery(kOcMailboxType, pair.command, &pair.data, completion);
  if (OcSucceeded(result, *completion)) {
    item->VfSettings.MaxOcRatio = static_cast<uint8_t>(pair.data);
    item->VfSettings.VoltageTargetMode = static_cast<uint8_t>(Bit(pair.data, 20));
    ScaleVoltageTarget(static_cast<uint16_t>((pair.data >> 8) & 0xFFF),
                       &item->VfSettings.VoltageTarget, ToMillivolts);
    ScaleVoltageOffset(static_cast<int16_t>(pair.data >> 21), &item->VfSettings.VoltageOffset,
                       ToMillivolts);
  }
  return result;
}

uint32_t SetVfSettings(VfItem item, uint32_t *completion) {
  OcCommandPair pair;
  BuildOcCommand(&item, &pair, OC_SET_VF_SETTINGS);
  return OcMailboxSend(kOcMailboxType, pair.command, pair.data, completion);
}

uint32_t GetFivrConfig(FivrConfig *config, uint32_t *completion) {
  OcCommandPair pair;
  BuildOcCommand(config, &pair, OC_GET_FIVR_CONFIG);
  uint32_t result = OcMailboxQuery(kOcMailboxType, pair.command, &pair.data, completion);
  if (OcSucceeded(result, *completion)) {
    config->ConfigBit2 = static_cast<uint8_t>(Bit(pair.data, 2));
    config->ConfigBit3 = static_cast<uint8_t>(Bit(pair.data, 3));
  }
  return result;
}

uint32_t SetFivrConfig(FivrConfig config, uint32_t *completion) {
  OcCommandPair pair;
  BuildOcCommand(&config, &pair, OC_SET_FIVR_CONFIG);
  return OcMailboxSend(kOcMailboxType, pair.command, pair.data, completion);
}

void TraceVfSettings(const VfItem &vf, bool current) {
  const OcVfSettings &s = vf.VfSettings;
  const uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(s.VoltageOffset));
  if (current) {
    platform::DebugTrace("CurrentVfItem.VfSettings.VoltageTargetMode  = 0x%X\n",
                         static_cast<uint32_t>(s.VoltageTargetMode));
    platform::DebugTrace("CurrentVfItem.VfSettings.VoltageTarget  = 0x%X\n",
                         static_cast<uint32_t>(s.VoltageTarget));
    platform::DebugTrace("CurrentVfItem.VfSettings.MaxOcRatio  = 0x%X\n",
                         static_cast<uint32_t>(s.MaxOcRatio));
    platform::DebugTrace("CurrentVfItem.VfSettings.VoltageOffset  = 0x%X\n", offset);
  } else {
    platform::DebugTrace("VfItem.VfSettings.VoltageTargetMode  = 0x%X\n",
                         static_cast<uint32_t>(s.VoltageTargetMode));
    platform::DebugTrace("VfItem.VfSettings.VoltageTarget  = 0x%X\n",
                         static_cast<uint32_t>(s.VoltageTarget));
    platform::DebugTrace("VfItem.VfSettings.MaxOcRatio  = 0x%X\n",
                         static_cast<uint32_t>(s.MaxOcRatio));
    platform::DebugTrace("VfItem.VfSettings.VoltageOffset  = 0x%X\n", offset);
  }
}

void ScaleVoltageTarget(uint16_t value, uint16_t *out, uint8_t direction) {
  if (direction != ToUnits && direction != ToMillivolts) return;
  uint32_t v = value;
  if (v == 0) {
    *out = 0;
  } else if (direction == ToUnits) {
    if (v > kTargetLimitMv) v = kTargetLimitMv;
    *out = static_cast<uint16_t>((v * 1024 + 500) / 1000);
  } else {
    *out = static_cast<uint16_t>((v * 1000 + 512) / 1024);
  }
}

void ScaleVoltageOffset(int16_t value, int16_t *out, uint8_t direction) {
  *out = 0;
  if (value == 0) return;
  if (direction == ToUnits) {
    int32_t v = value;
    if (v < kOffsetLowestMv) v = kOffsetLowestMv;
    if (v > kOffsetHighestMv) v = kOffsetHighestMv;
    uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
    int32_t units = static_cast<int32_t>((magnitude * 1024 + 500) / 1000);
    *out = static_cast<int16_t>(v < 0 ? -units : units);
  } else if (direction == ToMillivolts) {
    // The field is 11 bits wide, so its magnitude is too: 0x400 is -1024 units.
    uint32_t field = static_cast<uint32_t>(value) & 0x7FF;
    bool negative = (field & 0x400) != 0;
    uint32_t magnitude = negative ? (0x800 - field) & 0x7FF : field;
    int32_t mv = static_cast<int32_t>((magnitude * 1000 + 512) / 1024);
    *out = static_cast<int16_t>(negative ? -mv : mv);
  }
}

}  // namespace cpu
