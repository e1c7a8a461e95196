// Fixture for tests of the platform and firmware services: a fresh default board and a
// fresh copy of the services (the probe library), so that their kept state starts at zero.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "sim/board.h"
#include "tests/support/loaded_library.h"

namespace probe {

// One pointer for each Probe_ export. The signatures are copied by hand and the lookup goes by
// name alone, so neither compiler nor linker notices a mismatch; change both sides together.
struct Functions {
  uint32_t (*FindAcpiTable)(uint32_t);
  int (*CopyAcpiTable)(uint32_t, void *, uint32_t);
  uint16_t (*GetPm1aEventBlock)();
  const uint8_t *(*FadtBuffer)();
  uint32_t (*LocateBiosMailbox)();
  uint32_t (*ReadFirmwareVariable)(const uint16_t *, const uint8_t *, uint32_t, uint32_t);
  void (*WriteFirmwareVariable)(const uint16_t *, const uint8_t *, uint32_t, uint32_t, uint32_t);
  int (*AcquireGlobalLock)(uint32_t);
  void (*ReleaseGlobalLock)();
  uint32_t (*ReadPhys)(uint32_t, uint32_t, uint32_t *);
  uint32_t (*WritePhys)(uint32_t, uint32_t, uint32_t);
  uint32_t (*PciRead)(uint8_t, uint8_t, uint8_t, uint16_t, uint32_t, uint32_t *);
  uint32_t (*PciWrite)(uint8_t, uint8_t, uint8_t, uint16_t, uint32_t, uint32_t);
  uint32_t (*PciConfigAddress)(uint8_t, uint8_t, uint8_t, uint16_t);
  void (*ReadIgdVendorId)(uint16_t *);
  void (*ReadIgdOrOgd)(uint8_t *);
  uint8_t *(*IgdOrOgd)();
  void (*DelayMilliseconds)(uint32_t);
};

// The order is SetUp, the test's own board changes, Load(), then calls through F(). The board is
// one global object, so it outlives the library and can still be checked after unloading.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::InstallDefaultBoard(sim::board()); }
  void TearDown() override {
    // Unloading comes first, so that anything the library does to the board while unloading is
    // covered by the two checks.
    Unload();
    EXPECT_TRUE(Board().memory.LiveMappings().empty()) << "mappings left behind";
    EXPECT_EQ(Board().log.Count(sim::Op::BadUnmap), 0u);
  }

  sim::Board &Board() { return sim::board(); }

  // Loads the services fresh (tests set the board up first).
  const Functions &Load() {
    // The new object is built before the one already held is destroyed; a test that wants a second
    // fresh copy calls Unload() first.
    library_ = std::make_unique<support::LoadedLibrary>(PLATFORM_PROBE_PATH);
    // EXPECT and not ASSERT, because ASSERT macros need a function returning void.
    EXPECT_TRUE(library_->Loaded()) << library_->Error();
    Resolve(f_.FindAcpiTable, "Probe_FindAcpiTable");
    Resolve(f_.CopyAcpiTable, "Probe_CopyAcpiTable");
    Resolve(f_.GetPm1aEventBlock, "Probe_GetPm1aEventBlock");
    Resolve(f_.FadtBuffer, "Probe_FadtBuffer");
    Resolve(f_.LocateBiosMailbox, "Probe_LocateBiosMailbox");
    Resolve(f_.ReadFirmwareVariable, "Probe_ReadFirmwareVariable");
    Resolve(f_.WriteFirmwareVariable, "Probe_WriteFirmwareVariable");
    Resolve(f_.AcquireGlobalLock, "Probe_AcquireGlobalLock");
    Resolve(f_.ReleaseGlobalLock, "Probe_ReleaseGlobalLock");
    Resolve(f_.ReadPhys, "Probe_ReadPhys");
    Resolve(f_.WritePhys, "Probe_WritePhys");
    Resolve(f_.PciRead, "Probe_PciRead");
    Resolve(f_.PciWrite, "Probe_PciWrite");
    Resolve(f_.PciConfigAddress, "Probe_PciConfigAddress");
    Resolve(f_.ReadIgdVendorId, "Probe_ReadIgdVendorId");
    Resolve(f_.ReadIgdOrOgd, "Probe_ReadIgdOrOgd");
    Resolve(f_.IgdOrOgd, "Probe_IgdOrOgd");
    Resolve(f_.DelayMilliseconds, "Probe_DelayMilliseconds");
    return f_;
  }
  void Unload() {
    // Makes a second call harmless: TearDown runs this even if the test unloaded already or never
    // loaded.
    if (!library_) return;
    // The error text belongs to the library object, so it is read before the reset. The pointers
    // in f_ are not cleared and must not be called until the next Load().
    EXPECT_TRUE(library_->Unload()) << library_->Error();
    library_.reset();
  }
  // Before the first Load() every pointer in here is null.
  const Functions &F() const { return f_; }

  // Successful mappings made since the log was last cleared, by address.
  size_t MapsAt(uint64_t address) const {
    size_t n = 0;
    // The match is exact, so pass the base of the mapping: an access to 0x90001230 is logged under
    // 0x90001000.
    for (const auto &a : sim::board().log.Filter(sim::Op::Map))
      if (a.address == address) ++n;
    return n;
  }
  size_t MapAttemptsAt(uint64_t address) const {
    // Adds the refused mappings to the successful ones, which shows whether a service tried again
    // after a failure.
    size_t n = MapsAt(address);
    for (const auto &a : sim::board().log.Filter(sim::Op::MapFailed))
      if (a.address == address) ++n;
    return n;
  }

 private:
  // The pointer type is deduced from the slot, so the declaration in Functions alone decides how
  // the symbol is cast.
  template <class F>
  void Resolve(F &slot, const char *name) {
    slot = library_ ? library_->Function<F>(name) : nullptr;
    // Leaves only Resolve, not Load(), so each missing export is reported by its name.
    ASSERT_NE(slot, nullptr) << name;
  }
  std::unique_ptr<support::LoadedLibrary> library_;
  Functions f_{};
};

}  // namespace probe
