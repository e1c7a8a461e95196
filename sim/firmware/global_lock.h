// The ACPI Global Lock as the firmware and the chipset present it: the PM1a event block
// (status, enable with GBL_EN, the chipset's SMI enable register) and a firmware agent
// that holds the lock word in the FACS.
#pragma once
#include <cstdint>
#include <memory>

#include "sim/port_bus.h"

namespace sim {

class Board;

// PM1a event block at port p: status (16-bit) at p, enable (16-bit) at p + 2, so a 32-bit
// read at p returns status | enable << 16; the chipset's SMI enable register (32-bit) at
// p + 0x30. All registers are plain latches here (real hardware clears status bits
// written as ones).
class Pm1aEventBlock : public PortDevice {
 public:
  static constexpr uint16_t kGlobalLockBit = 0x0020;         // GBL_STS in status, GBL_EN in enable
  static constexpr uint16_t kPowerButtonEnable = 0x0100;     // PWRBTN_EN
  static constexpr uint32_t kDefaultSmiEnable = 0x00000003;  // GBL_SMI_EN, EOS
  static constexpr uint16_t kSmiEnableOffset = 0x30;
  static constexpr uint32_t kBiosRelease = 0x80;  // BIOS_RLS in the SMI enable register

  explicit Pm1aEventBlock(uint16_t base);
  // Claims p..p+3 and p+0x30..p+0x33 on the board's port bus.
  void Attach(Board &board, const std::shared_ptr<Pm1aEventBlock> &self);

  uint32_t Read(uint16_t port, uint8_t width) override;
  void Write(uint16_t port, uint32_t value, uint8_t width) override;
  std::vector<uint8_t> State() const override;  // status, enable, SMI enable

  uint16_t Base() const { return base_; }
  uint16_t Status() const;
  uint16_t Enable() const;
  uint32_t SmiEnable() const;
  void SetStatus(uint16_t value);
  void SetEnable(uint16_t value);
  void SetSmiEnable(uint32_t value);
  // GBL_EN, set by the operating system when it enabled Global Lock events.
  void SetGlobalLockEnabled(bool enabled);

 private:
  uint8_t *Byte(uint16_t port);
  uint16_t base_;
  uint8_t event_[4] = {};  // status low, high, enable low, high
  uint8_t smi_[4] = {};
};

// The firmware's side of the Global Lock word (FACS offset 16: bit 0 pending, bit 1 owned).
// When it releases it clears the owned bit only and, unlike a polite owner, signals
// nothing: a waiter sees the word change on its next attempt.
class FirmwareLockAgent {
 public:
  static constexpr uint32_t kPending = 0x1;
  static constexpr uint32_t kOwned = 0x2;

  explicit FirmwareLockAgent(Board &board);

  // Takes the lock now (sets the owned bit) and releases it after the given virtual time.
  void Hold(uint64_t milliseconds);
  // Takes the lock now and never releases it.
  void HoldForever();
  // Clears the owned bit (and nothing else); cancels a pending timed release.
  void Release();
  bool Holding() const { return holding_; }
  uint32_t Releases() const { return releases_; }

  // The lock word itself, for tests that want any state.
  uint32_t Word() const;
  void SetWord(uint32_t value);

 private:
  void Take();
  Board &board_;
  bool holding_ = false;
  uint64_t generation_ = 0;  // a timed release of an earlier hold does nothing
  uint32_t releases_ = 0;
};

}  // namespace sim
