// Fixture for tests of the board buses: a fresh default board and a fresh copy of the buses
// (the probe library), so that the kept I/O base and regulator variant start as at load.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "tests/support/loaded_library.h"

namespace probe {

struct BusFunctions {
  uint32_t (*SmbusReadByte)(uint8_t, uint8_t);
  uint32_t (*SmbusWriteByte)(uint8_t, uint8_t, uint8_t);
  uint32_t (*SmbusExecute)(uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t *);
  uint16_t (*FindSmbusIoBase)();
  uint16_t *(*SmbusIoBase)();
  uint8_t (*GetRegulatorVariant)();
  uint8_t (*ResolveRegulatorVariant)();
  uint8_t (*RefreshRegulatorVariant)();
  uint8_t *(*RegulatorVariant)();
  uint8_t (*RegulatorAddress)();
  uint8_t (*ReadSioRegister)(uint8_t, uint8_t);
  void (*WriteSioRegister)(uint8_t, uint8_t, uint8_t);
  void (*SetSioRegisterBits)(uint8_t, uint8_t, uint8_t);
  void (*ClearSioRegisterBits)(uint8_t, uint8_t, uint8_t);
  void (*WriteSioRegisterBit)(uint8_t, uint8_t, uint8_t, uint8_t);
  void (*ActivateSioDevice)(uint8_t, uint8_t);
  void (*ClearSioDevice0FBit)(uint8_t, uint8_t);
  void (*SelectHwmBank)(uint8_t);
  uint8_t (*ReadHwmRegister)(uint8_t, uint8_t, uint8_t *);
  void (*WriteHwmRegister)(uint8_t, uint8_t, uint8_t);
  uint8_t (*ReadSensorWindow)(uint8_t);
  void (*ConfigSioGpio)(uint8_t, uint8_t, uint8_t);
  bool (*GetSioGpioDataRegister)(uint8_t, uint8_t *, uint8_t *);
  uint32_t (*PchGpioPadToMmioAddress)(uint32_t);
  bool (*PchGpioGetPadInputState)(uint32_t);
  void (*PchGpioSetPadOutput)(uint32_t);
  void (*PchGpioSetPadInput)(uint32_t, uint8_t);
  uint8_t (*PchGpioGetPadMode)(uint32_t);
};

// One port access as the log shows it: 'R' or 'W', port, value.
struct PortOp {
  char kind;
  uint16_t port;
  uint32_t value;
  bool operator==(const PortOp &) const = default;
};
std::ostream &operator<<(std::ostream &out, const PortOp &op);

class BusProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::InstallDefaultBoard(sim::board()); }
  void TearDown() override;

  sim::Board &Board() { return sim::board(); }
  // Loads the buses fresh and clears the log (tests set the board up first).
  const BusFunctions &Load();
  void Unload();
  const BusFunctions &F() const { return f_; }

  // Port accesses logged since the log was last cleared, in order.
  std::vector<PortOp> PortOps() const;
  // Traces written since the log was last cleared.
  std::vector<std::string> Traces() const;

 private:
  template <class Fn>
  void Resolve(Fn &slot, const char *name) {
    slot = library_ ? library_->Function<Fn>(name) : nullptr;
    ASSERT_NE(slot, nullptr) << name;
  }
  std::unique_ptr<support::LoadedLibrary> library_;
  BusFunctions f_{};
};

}  // namespace probe
