/*
 * Carries out flash steps by filling a request block and raising a software SMI, and mirrors the
 * steps in a record that can be shown to the caller's hook. The request and data buffers belong to
 * flash_setup, so commands must run between it and flash_teardown. Commands return no status: an
 * erase or write failure is kept in one flag that the caller queries afterwards.
 */
#include "flash/flash_commands.h"

#include "flash/call_state.h"
#include "flash/flash_transport.h"
#include "flash/port_signals.h"
#include "flash/software_smi.h"
#include "platform/ferrox.h"
#include "platform/memory_helpers.h"


namespace flash {
namespace {

constexpr uint8_t kCommandBegin = 0x20;
constexpr uint8_t kCommandClearNvram = 0x21;
constexpr uint8_t kCommandErase = 0x22;
constexpr uint8_t kCommandWrite = 0x23;
constexpr uint8_t kCommandEnd = 0x24;

constexpr uint8_t kPostEraseFailed = 0xCC;
constexpr uint8_t kPostWriteFailed = 0xDD;
constexpr uint8_t kCmosFlashState = 0x78;

const char kClearNvramText[] = "ClearNV";

// FlashStepRecord: data buffer, offset, length, checksum (32-bit each), command byte.
uint8_t g_stepRecord[kStepRecordSize];
// A later block that succeeds does not clear this; ResetFlashFailure does.
bool g_failureSeen = false;

void SetStepCommand(uint8_t command) { g_stepRecord[TELM_STEP_COMMAND_AT] = command; }

void FillRequest(uint32_t attribute, uint32_t offset, uint32_t length) {
  uint8_t *request = FlashRequestBlock().linear;
  platform::StoreLe32(request + 0x00, FlashDataBuffer().Low32());
  platform::StoreLe32(request + 0x04, attribute);
  platform::StoreLe32(request + 0x08, offset);
  platform::StoreLe32(request + 0x0C, length);
}

void RaiseFlashCommand(uint8_t command) { RaiseSmi(command, 1, FlashRequestBlock().Low32()); }

// After an erase or write: a failure shows on the POST code port and is remembered.
void CheckStatus(uint8_t failureCode) {
  // The status byte follows the four 32-bit request words; zero means the step did not fail.
  if (FlashRequestBlock().linear[0x10] == 0) return;
  OutputPostCode(failureCode);
  g_failureSeen = true;
}

uint32_t BlockChecksum(const uint8_t *data, uint32_t length) {
  // Complements the sum of the 32-bit words: words 1 and 2 give ~3, or 0xFFFFFFFC. Up to three
  // bytes beyond the last whole word are left out.
  return ~platform::SumLe32(data, length / 4);
}

}  // namespace

void notify_step() {
  if (g_hook == 0) return;
  uint8_t copy[kStepRecordSize];
  // The hook receives a copy on the stack, so changes it makes there do not reach the record used
  // by later steps.
  platform::MemCopy(copy, g_stepRecord, kStepRecordSize);
  SEG32_CALLBACK(g_hook, copy);
}

void flash_begin() {
  if (CheckOnly()) return;
  SetStepCommand(kCommandBegin);
  platform::StoreLe32(g_stepRecord + TELM_STEP_DATA_BUFFER_AT, FlashDataBuffer().Low32());
  RaiseFlashCommand(kCommandBegin);
  // Here the notification follows the command, whereas erase, write and end notify first.
  notify_step();
}

void flash_clear_nvram() {
  if (CheckOnly()) return;
  // The copy includes the terminator, eight bytes in all; the request itself carries a zero range.
  platform::MemCopy(FlashDataBuffer().linear, kClearNvramText, sizeof kClearNvramText);
  FillRequest(0, 0, 0);
  RaiseFlashCommand(kCommandClearNvram);
}

void flash_erase_block(uint32_t offset, uint32_t length) {
  if (CheckOnly()) return;
  platform::StoreLe32(g_stepRecord + TELM_STEP_OFFSET_AT, offset);
  platform::StoreLe32(g_stepRecord + TELM_STEP_LENGTH_AT, length);
  SetStepCommand(kCommandErase);
  notify_step();
  FillRequest(0, offset, length);
  WriteFlashLatch(kCommandErase);
  RaiseFlashCommand(kCommandErase);
  CheckStatus(kPostEraseFailed);
}

void flash_write_block(uint32_t offset, uint32_t length, const uint8_t *data, uint32_t attribute) {
  if (CheckOnly()) {
    ++TELM_block_count;
    return;
  }
  --TELM_block_count;
  platform::StoreLe32(g_stepRecord + TELM_STEP_OFFSET_AT, offset);
  platform::StoreLe32(g_stepRecord + TELM_STEP_LENGTH_AT, length);
  uint8_t *buffer = FlashDataBuffer().linear;
  // The length must fit the data buffer. Copying comes before the checksum so that the sum covers
  // the very bytes placed there for the firmware.
  platform::MemCopy(buffer, data, length);
  platform::StoreLe32(g_stepRecord + TELM_STEP_CHECKSUM_AT, BlockChecksum(buffer, length));
  SetStepCommand(kCommandWrite);
  notify_step();
  FillRequest(attribute, offset, length);
  WriteFlashLatch(kCommandWrite);
  RaiseFlashCommand(kCommandWrite);
  CheckStatus(kPostWriteFailed);
}

void flash_end() {
  WriteCmos(kCmosFlashState, 0x00);
  if (CheckOnly()) return;
  SetStepCommand(kCommandEnd);
  platform::StoreLe32(g_stepRecord + TELM_STEP_DATA_BUFFER_AT, FlashDataBuffer().Low32());
  notify_step();
  RaiseFlashCommand(kCommandEnd);
}

const uint8_t *StepRecord() { return g_stepRecord; }

bool FlashFailureSeen() { return g_failureSeen; }

void ResetFlashFailure() { g_failureSeen = false; }

}  // namespace flash
