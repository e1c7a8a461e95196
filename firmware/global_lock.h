// The ACPI Global Lock: the word at offset 16 of the FACS (bit 0 pending, bit 1 owned),
// shared with the firmware and the operating system, taken with a locked compare-and-exchange.
#pragma once
#include <stdint.h>

namespace firmware {

inline constexpr uint32_t kGlobalLockPending = 0x1;
inline constexpr uint32_t kGlobalLockOwned = 0x2;
inline constexpr uint32_t kGlobalLockEnableBit = 0x200000;  // GBL_EN in a 32-bit PM1a read
inline constexpr uint32_t kGlobalLockEnablePolls = 10000;

// 1 when the lock is held, 0 otherwise. attempts: compare-and-exchange tries with a 1 ms
// sleep after each failed one (0: without limit). First waits, up to 10000 polls of 1 ms,
// for the operating system to have enabled Global Lock events (GBL_EN).
int AcquireGlobalLock(uint32_t attempts);
// Clears owned and pending; when pending was set, signals the waiting agent through the
// PM1 enable, PM1 status and chipset SMI enable registers.
void ReleaseGlobalLock();

// The compare-and-exchange tries an item gives the lock before it answers without a result:
// about three seconds of 1 ms sleeps.
inline constexpr uint32_t kItemLockAttempts = 3000;

// Holds the Global Lock for a scope: acquires it on construction and, when that succeeded,
// releases it when the scope ends, on every path out of it.
class GlobalLockGuard {
 public:
  explicit GlobalLockGuard(uint32_t attempts = kItemLockAttempts)
      : held_(AcquireGlobalLock(attempts) != 0) {}
  ~GlobalLockGuard() {
    if (held_) ReleaseGlobalLock();
  }
  GlobalLockGuard(const GlobalLockGuard &) = delete;
  GlobalLockGuard &operator=(const GlobalLockGuard &) = delete;

  bool held() const { return held_; }

 private:
  bool held_;
};

}  // namespace firmware
