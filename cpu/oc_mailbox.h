// The processor's overclocking mailbox (MSR 0x150): raw send and query, the command builder,
// the typed commands and the millivolt conversions of its voltage fields. The only code that
// touches MSR 0x150.
#pragma once
#include <stdint.h>

namespace cpu {

inline constexpr uint32_t kOcMailboxMsr = 0x150;
// Only the register-based overclocking mailbox is served.
inline constexpr uint32_t kOcMailboxType = 2;

// Results of every mailbox operation; the processor's completion code travels separately.
inline constexpr uint32_t kOcResultRan = 0;
inline constexpr uint32_t kOcResultWrongType = 1;
inline constexpr uint32_t kOcResultReadBackMismatch = 0x80000002;
inline constexpr uint32_t kOcResultBusy = 0x80000012;

inline constexpr uint32_t kOcBusyPolls = 1000;
inline constexpr uint32_t kOcRunBusy = 0x80000000u;  // bit 31 of the command word

// Command codes.
inline constexpr uint8_t OC_GET_CAPABILITIES = 0x01;
inline constexpr uint8_t OC_GET_VF_SETTINGS = 0x10;
inline constexpr uint8_t OC_SET_VF_SETTINGS = 0x11;
inline constexpr uint8_t OC_GET_FIVR_CONFIG = 0x14;
inline constexpr uint8_t OC_SET_FIVR_CONFIG = 0x15;
inline constexpr uint8_t OC_GET_AVX_OFFSET = 0x1A;
// The processor pairs each read command with the next code for its write (0x10/0x11,
// 0x14/0x15), so the AVX offset word is written with 0x1B.
inline constexpr uint8_t OC_SET_AVX_OFFSET = 0x1B;

enum OcDomain : uint8_t {
  OC_DOMAIN_CORE = 0,
  OC_DOMAIN_GRAPHICS = 1,
  OC_DOMAIN_RING = 2,
  OC_DOMAIN_SYSTEM_AGENT = 4,
  OC_DOMAIN_L2 = 5,
};

// Voltage/frequency settings of one domain; voltages in millivolts.
struct OcVfSettings {
  uint8_t MaxOcRatio;
  uint8_t VoltageTargetMode;
  uint16_t VoltageTarget;
  int16_t VoltageOffset;
};

struct VfItem {
  OcVfSettings VfSettings;
  uint8_t SubIndex;
  uint8_t DomainId;
};
static_assert(sizeof(VfItem) == 8, "VfItem is 8 bytes");

struct OcCapabilities {
  uint8_t MaxOcRatioLimit;
  uint8_t RatioOcSupported;
  uint8_t VoltageOverridesSupported;
  uint8_t VoltageOffsetSupported;
  uint8_t DomainId;
};
static_assert(sizeof(OcCapabilities) == 5, "OcCapabilities is 5 bytes");

struct FivrConfig {
  uint8_t ConfigBit2;
  uint8_t ConfigBit3;
};

// The data word and the command word of one command, data word first.
struct OcCommandPair {
  uint32_t data;
  uint32_t command;
};

enum VoltageDirection : uint8_t { ToUnits = 0, ToMillivolts = 1 };

// Each runs one whole transaction (wait, write, wait, two read-backs) under the mailbox's
// own lock. The completion code, and the query's data word, are written only when the
// result is 0. The completion code is handed back as the processor left it.
uint32_t OcMailboxSend(uint32_t type, uint32_t command, uint32_t data, uint32_t *completion);
uint32_t OcMailboxQuery(uint32_t type, uint32_t command, uint32_t *data, uint32_t *completion);

// Query with queryCommand, replace the bits of mask by bits and send the word back with
// sendCommand, all under one hold of the mailbox lock, so that no other caller's change of
// the same word is lost in between. Nothing is sent unless the query succeeded. The result
// and completion code are the query's when it failed, else the send's.
uint32_t OcMailboxModify(uint32_t type, uint32_t queryCommand, uint32_t sendCommand, uint32_t mask,
                         uint32_t bits, uint32_t *data, uint32_t *completion);

// The record is a VfItem, an OcCapabilities or a FivrConfig according to the code; any
// other code leaves both words 0.
void BuildOcCommand(const void *record, OcCommandPair *pair, uint8_t code);

// The typed commands. Callers count a command as failed when the result or the completion
// code is non-zero; the read commands then leave their record as it was.
uint32_t GetOcCapabilities(OcCapabilities *capabilities, uint32_t *completion);
uint32_t GetVfSettings(VfItem *item, uint32_t *completion);
uint32_t SetVfSettings(VfItem item, uint32_t *completion);
uint32_t GetFivrConfig(FivrConfig *config, uint32_t *completion);
uint32_t SetFivrConfig(FivrConfig config, uint32_t *completion);

// Target voltage (12-bit field, 1/1024 V) and offset (11-bit two's complement field,
// 1/1024 V). Towards units the input is limited to what the field holds: targets to
// 3999 mV, offsets to -1000 ... +999 mV. Any other direction leaves the target's out
// unchanged and sets the offset's out to 0.
void ScaleVoltageTarget(uint16_t value, uint16_t *out, uint8_t direction);
void ScaleVoltageOffset(int16_t value, int16_t *out, uint8_t direction);

// Traces the four settings of a record about to be written ("VfItem...") or just read
// ("CurrentVfItem...").
void TraceVfSettings(const VfItem &vf, bool current);

// True when a command ran and the processor accepted it.
inline bool OcSucceeded(uint32_t result, uint32_t completion) {
  return result == kOcResultRan && completion == 0;
}

}  // namespace cpu
