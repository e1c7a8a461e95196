/*
 * Models the hardware and firmware sides of the ACPI Global Lock. Pm1aEventBlock keeps the event
 * and SMI enable registers as bytes, reached by port accesses or directly by tests.
 * FirmwareLockAgent acts as the firmware owner, changing the lock word in the FACS that AcpiTables
 * lays out, with timed releases driven by the board's clock.
 */
#include "sim/firmware/global_lock.h"

#include "sim/board.h"
#include "sim/firmware/acpi_tables.h"

namespace sim {

Pm1aEventBlock::Pm1aEventBlock(uint16_t base) : base_(base) {
  SetEnable(kGlobalLockBit | kPowerButtonEnable);
  SetSmiEnable(kDefaultSmiEnable);
}

// Both port ranges lead to one object, and Byte tells them apart by offset; self must therefore be
// the pointer to this same object.
void Pm1aEventBlock::Attach(Board &board, const std::shared_ptr<Pm1aEventBlock> &self) {
  board.ports.Attach(base_, static_cast<uint16_t>(base_ + 3), self);
  board.ports.Attach(static_cast<uint16_t>(base_ + kSmiEnableOffset),
                     static_cast<uint16_t>(base_ + kSmiEnableOffset + 3), self);
}

uint8_t *Pm1aEventBlock::Byte(uint16_t port) {
  // The subtraction wraps in 16 bits, so the port just below the base gives 0xFFFF and not a
  // negative index.
  uint16_t offset = static_cast<uint16_t>(port - base_);
  if (offset < 4) return &event_[offset];
  if (offset >= kSmiEnableOffset && offset < kSmiEnableOffset + 4)
    return &smi_[offset - kSmiEnableOffset];
  return nullptr;
}

// Works byte by byte, so an access may straddle registers. Bytes with no register behind them read
// as 0xFF: 0x12 followed by such a byte gives 0xFF12. Write skips them.
uint32_t Pm1aEventBlock::Read(uint16_t port, uint8_t width) {
  uint32_t value = 0;
  for (uint8_t i = 0; i < width && i < 4; ++i) {
    uint8_t *b = Byte(static_cast<uint16_t>(port + i));
    value |= static_cast<uint32_t>(b ? *b : 0xFF) << (8 * i);
  }
  return value;
}

void Pm1aEventBlock::Write(uint16_t port, uint32_t value, uint8_t width) {
  for (uint8_t i = 0; i < width && i < 4; ++i)
    if (uint8_t *b = Byte(static_cast<uint16_t>(port + i)))
      *b = static_cast<uint8_t>(value >> (8 * i));
}

// The order is fixed: status, enable, then SMI enable, eight bytes in all.
std::vector<uint8_t> Pm1aEventBlock::State() const {
  std::vector<uint8_t> out(event_, event_ + 4);
  out.insert(out.end(), smi_, smi_ + 4);
  return out;
}

uint16_t Pm1aEventBlock::Status() const {
  return static_cast<uint16_t>(event_[0] | event_[1] << 8);
}
uint16_t Pm1aEventBlock::Enable() const {
  return static_cast<uint16_t>(event_[2] | event_[3] << 8);
}
uint32_t Pm1aEventBlock::SmiEnable() const {
  return static_cast<uint32_t>(smi_[0]) | static_cast<uint32_t>(smi_[1]) << 8 |
         static_cast<uint32_t>(smi_[2]) << 16 | static_cast<uint32_t>(smi_[3]) << 24;
}
void Pm1aEventBlock::SetStatus(uint16_t value) {
  event_[0] = static_cast<uint8_t>(value);
  event_[1] = static_cast<uint8_t>(value >> 8);
}
void Pm1aEventBlock::SetEnable(uint16_t value) {
  event_[2] = static_cast<uint8_t>(value);
  event_[3] = static_cast<uint8_t>(value >> 8);
}
void Pm1aEventBlock::SetSmiEnable(uint32_t value) {
  for (int i = 0; i < 4; ++i) smi_[i] = static_cast<uint8_t>(value >> (8 * i));
}
// Changes the one bit and keeps the other enables, such as the power button's.
void Pm1aEventBlock::SetGlobalLockEnabled(bool enabled) {
  SetEnable(
      static_cast<uint16_t>(enabled ? Enable() | kGlobalLockBit : Enable() & ~kGlobalLockBit));
}

FirmwareLockAgent::FirmwareLockAgent(Board &board) : board_(board) {}

uint32_t FirmwareLockAgent::Word() const {
  uint32_t *word =
      reinterpret_cast<uint32_t *>(board_.memory.At(AcpiTables::kGlobalLockAddress, 4));
  return word ? __atomic_load_n(word, __ATOMIC_SEQ_CST) : 0;
}

void FirmwareLockAgent::SetWord(uint32_t value) {
  uint32_t *word =
      reinterpret_cast<uint32_t *>(board_.memory.At(AcpiTables::kGlobalLockAddress, 4));
  if (word) __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}

void FirmwareLockAgent::Take() {
  uint32_t *word =
      reinterpret_cast<uint32_t *>(board_.memory.At(AcpiTables::kGlobalLockAddress, 4));
  // An atomic OR keeps the word's other bits, which software may be changing at the same moment
  // through its own mapping.
  if (word) __atomic_fetch_or(word, kOwned, __ATOMIC_SEQ_CST);
  holding_ = true;
  ++generation_;
}

// The timer releases just the hold it was started for. If this hold has generation 5, an early
// Release makes it 6 and a new Hold 7, so the old timer finds 5 and does nothing. The agent must
// outlive its pending timers.
void FirmwareLockAgent::Hold(uint64_t milliseconds) {
  Take();
  uint64_t generation = generation_;
  board_.clock.After(milliseconds, [this, generation] {
    if (holding_ && generation == generation_) Release();
  });
}

void FirmwareLockAgent::HoldForever() { Take(); }

void FirmwareLockAgent::Release() {
  uint32_t *word =
      reinterpret_cast<uint32_t *>(board_.memory.At(AcpiTables::kGlobalLockAddress, 4));
  // Clears the owned bit alone, so a pending mark left by a waiter survives.
  if (word) __atomic_fetch_and(word, ~kOwned, __ATOMIC_SEQ_CST);
  holding_ = false;
  // Moving the generation on here as well retires any timer still waiting.
  ++generation_;
  ++releases_;
  board_.Note("firmware released the Global Lock");
}

}  // namespace sim
