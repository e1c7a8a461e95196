#include "firmware/global_lock.h"

#include "platform/acpi_locator.h"
#include "platform/device_lock.h"
#include "platform/driver_access.h"
#include "platform/memory_helpers.h"
#include "platform/system_services.h"

namespace firmware {
namespace {

constexpr uint32_t kFadtFacsOffset = 36;
constexpr uint32_t kFacsMapLength = 24;
constexpr uint32_t kLockWordOffset = 16;
static_assert(kLockWordOffset + 4 <= kFacsMapLength, "lock word inside the FACS mapping");

// Release signalling: byte registers relative to the PM1a event block.
constexpr uint16_t kPm1EnableOffset = 2;
constexpr uint16_t kPm1StatusOffset = 0;
constexpr uint16_t kSmiEnableOffset = 0x30;
constexpr uint8_t kGlobalLockEventBit = 0x20;  // GBL_EN in enable, GBL_STS in status
constexpr uint8_t kBiosReleaseBit = 0x80;

// Kept for the life of the library; host threads read and fill it without ordering.
uint32_t g_facsAddress = 0;

// The FACS address from the FADT copy, found once; 0 when it cannot be had.
uint32_t FindFacs() {
  uint32_t known = platform::LoadRelaxed(g_facsAddress);
  if (known != 0) return known;
  uint32_t facs;
  if (!platform::ReadFadtWord(kFadtFacsOffset, &facs)) return 0;
  platform::StoreRelaxed(g_facsAddress, facs);
  return facs;
}

void SetPortBits(uint16_t port, uint8_t bits) {
  platform::WritePortByte(port, static_cast<uint8_t>(platform::ReadPortByte(port) | bits));
}

}  // namespace

int AcquireGlobalLock(uint32_t attempts) {
  // Wait for the operating system to have enabled Global Lock events. Without a PM1a
  // block there is no FADT either, and port 0 is not ours to poll.
  uint16_t pm1a = platform::GetPm1aEventBlock();
  if (pm1a == 0) return 0;
  uint32_t events = platform::ReadPortDword(pm1a);
  for (uint32_t poll = 0; (events & kGlobalLockEnableBit) == 0 && poll < kGlobalLockEnablePolls;
       ++poll) {
    Sleep(1);
    events = platform::ReadPortDword(pm1a);
  }
  if ((events & kGlobalLockEnableBit) == 0) {
    Sleep(1);
    return 0;
  }

  uint32_t facsAddress = FindFacs();
  if (facsAddress == 0) return 0;
  void *handle;
  uint8_t *facs = platform::MapPhysical(facsAddress, kFacsMapLength, &handle);
  if (facs == nullptr) return 0;
  uint32_t *word = reinterpret_cast<uint32_t *>(facs + kLockWordOffset);

  int held = 0;
  uint32_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
  for (uint32_t attempt = 0; attempts == 0 || attempt < attempts; ++attempt) {
    uint32_t expected = seen;
    // Owned: mark ourselves waiting (owned and pending); free: take it. Either way the
    // word becomes exactly 2 or 3.
    uint32_t desired = (expected & kGlobalLockOwned) != 0 ? kGlobalLockOwned | kGlobalLockPending
                                                          : kGlobalLockOwned;
    uint32_t found = expected;
    bool exchanged = __atomic_compare_exchange_n(word, &found, desired, false, __ATOMIC_SEQ_CST,
                                                 __ATOMIC_SEQ_CST);
    seen = found;  // the value the exchange found (equal to expected when it took place)
    if (exchanged && (expected & kGlobalLockOwned) == 0) {
      held = 1;
      break;
    }
    Sleep(1);
  }
  platform::UnmapPhysical(handle, facs);
  return held;
}

void ReleaseGlobalLock() {
  uint32_t facsAddress = FindFacs();
  if (facsAddress == 0) return;
  void *handle;
  uint8_t *facs = platform::MapPhysical(facsAddress, kFacsMapLength, &handle);
  if (facs == nullptr) return;
  uint32_t *word = reinterpret_cast<uint32_t *>(facs + kLockWordOffset);

  uint32_t old = __atomic_load_n(word, __ATOMIC_SEQ_CST);
  while (!__atomic_compare_exchange_n(word, &old, old & ~(kGlobalLockOwned | kGlobalLockPending),
                                      false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
  if ((old & kGlobalLockPending) != 0) {
    // Tell the waiting agent: GBL_EN, GBL_STS, then the chipset's BIOS release.
    uint16_t pm1a = platform::GetPm1aEventBlock();
    if (pm1a != 0) {
      SetPortBits(static_cast<uint16_t>(pm1a + kPm1EnableOffset), kGlobalLockEventBit);
      SetPortBits(static_cast<uint16_t>(pm1a + kPm1StatusOffset), kGlobalLockEventBit);
      SetPortBits(static_cast<uint16_t>(pm1a + kSmiEnableOffset), kBiosReleaseBit);
    }
  }
  platform::UnmapPhysical(handle, facs);
}

}  // namespace firmware
