// The library's own lock: one multi-step hardware transaction at a time on a shared device.
#pragma once
#include <stdint.h>

namespace platform {

// A spin lock on one atomic word: no heap, no imports, constant-initialised, so a global
// instance is ready before the library's constructors run. Host threads may call any
// callback at any time; every transaction that uses a shared device or module-wide state
// holds its device's lock from its first access to its last.
//
// One order, so that nothing can deadlock:
//   1. the ACPI Global Lock, where an item takes it: always outermost, and never taken
//      while any lock below is held; or, never together with it, one item's value lock
//      (a cached value's read of its home, or a save, with the cache's update);
//   2. at most one device lock (the BIOS mailbox, a Super I/O configuration sequence, an
//      SMBus transaction, a chipset GPIO pad change, an overclocking-mailbox command):
//      never two at once;
//   3. a leaf lock of a shared buffer (the trace buffer, the ACPI locator's FADT buffer),
//      which may be taken inside any of the above and takes nothing while it is held.
// Every wait inside a transaction is bounded, so every lock is held for a bounded time.
class DeviceLock {
 public:
  constexpr DeviceLock() = default;
  DeviceLock(const DeviceLock &) = delete;
  DeviceLock &operator=(const DeviceLock &) = delete;

  void Lock() {
    while (__atomic_exchange_n(&word_, 1, __ATOMIC_ACQUIRE) != 0) {
      while (__atomic_load_n(&word_, __ATOMIC_RELAXED) != 0) __builtin_ia32_pause();
    }
  }
  void Unlock() { __atomic_store_n(&word_, 0, __ATOMIC_RELEASE); }

 private:
  int32_t word_ = 0;
};

// Holds a DeviceLock for one scope.
class DeviceLockGuard {
 public:
  explicit DeviceLockGuard(DeviceLock &lock) : lock_(lock) { lock_.Lock(); }
  ~DeviceLockGuard() { lock_.Unlock(); }
  DeviceLockGuard(const DeviceLockGuard &) = delete;
  DeviceLockGuard &operator=(const DeviceLockGuard &) = delete;

 private:
  DeviceLock &lock_;
};

// A word read and written from several host threads without ordering: relaxed atomic
// loads and stores are the same plain moves on x86 and are free of data races.
template <class T>
inline T LoadRelaxed(const T &word) {
  return __atomic_load_n(&word, __ATOMIC_RELAXED);
}
template <class T>
inline void StoreRelaxed(T &word, T value) {
  __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}

}  // namespace platform
