/*
 * Loads a private copy of the bus code for a test, fills a table of function pointers from it by
 * name, and turns the board's access log into simple lists to compare. A test sets up the board,
 * calls Load, uses the pointers, then reads the log. Teardown unloads the copy and checks that no
 * memory mapping is left.
 */
#include <ostream>

#include "tests/unit/buses_probe.h"

namespace probe {

// Lets a failed comparison print the access readably. The longest text, such as "W 0xFFFF
// 0xFFFFFFFF", has 19 characters and fits the buffer.
std::ostream &operator<<(std::ostream &out, const PortOp &op) {
  char text[40];
  std::snprintf(text, sizeof text, "%c 0x%X 0x%X", op.kind, op.port, op.value);
  return out << text;
}

// Does nothing without a library, so Load and TearDown can call it at any time. Pointers obtained
// earlier must not be used afterwards.
void BusProbeTest::Unload() {
  if (!library_) return;
  EXPECT_TRUE(library_->Unload()) << library_->Error();
  library_.reset();
}

void BusProbeTest::TearDown() {
  // Unloading comes first, so mappings released during it are not counted as left behind.
  Unload();
  EXPECT_TRUE(Board().memory.LiveMappings().empty()) << "mappings left behind";
  EXPECT_EQ(Board().log.Count(sim::Op::BadUnmap), 0u);
}

const BusFunctions &BusProbeTest::Load() {
  // Dropping the old copy first gives the new one its initial variables, even when a test loads
  // twice.
  Unload();
  library_ = std::make_unique<support::LoadedLibrary>(BUSES_PROBE_PATH);
  EXPECT_TRUE(library_->Loaded()) << library_->Error();
  // The slot's type decides the pointer type, so only the name is checked. A missing name fails
  // the test, but the remaining lookups still run.
  Resolve(f_.SmbusReadByte, "Probe_SmbusReadByte");
  Resolve(f_.SmbusWriteByte, "Probe_SmbusWriteByte");
  Resolve(f_.SmbusExecute, "Probe_SmbusExecute");
  Resolve(f_.FindSmbusIoBase, "Probe_FindSmbusIoBase");
  Resolve(f_.SmbusIoBase, "Probe_SmbusIoBase");
  Resolve(f_.GetRegulatorVariant, "Probe_GetRegulatorVariant");
  Resolve(f_.ResolveRegulatorVariant, "Probe_ResolveRegulatorVariant");
  Resolve(f_.RefreshRegulatorVariant, "Probe_RefreshRegulatorVariant");
  Resolve(f_.RegulatorVariant, "Probe_RegulatorVariant");
  Resolve(f_.RegulatorAddress, "Probe_RegulatorAddress");
  Resolve(f_.ReadSioRegister, "Probe_ReadSioRegister");
  Resolve(f_.WriteSioRegister, "Probe_WriteSioRegister");
  Resolve(f_.SetSioRegisterBits, "Probe_SetSioRegisterBits");
  Resolve(f_.ClearSioRegisterBits, "Probe_ClearSioRegisterBits");
  Resolve(f_.WriteSioRegisterBit, "Probe_WriteSioRegisterBit");
  Resolve(f_.ActivateSioDevice, "Probe_ActivateSioDevice");
  Resolve(f_.ClearSioDevice0FBit, "Probe_ClearSioDevice0FBit");
  Resolve(f_.SelectHwmBank, "Probe_SelectHwmBank");
  Resolve(f_.ReadHwmRegister, "Probe_ReadHwmRegister");
  Resolve(f_.WriteHwmRegister, "Probe_WriteHwmRegister");
  Resolve(f_.ReadSensorWindow, "Probe_ReadSensorWindow");
  Resolve(f_.ConfigSioGpio, "Probe_ConfigSioGpio");
  Resolve(f_.GetSioGpioDataRegister, "Probe_GetSioGpioDataRegister");
  Resolve(f_.PchGpioPadToMmioAddress, "Probe_PchGpioPadToMmioAddress");
  Resolve(f_.PchGpioGetPadInputState, "Probe_PchGpioGetPadInputState");
  Resolve(f_.PchGpioSetPadOutput, "Probe_PchGpioSetPadOutput");
  Resolve(f_.PchGpioSetPadInput, "Probe_PchGpioSetPadInput");
  Resolve(f_.PchGpioGetPadMode, "Probe_PchGpioGetPadMode");
  // Cleared last, so accesses made during board setup or loading do not appear in a test's lists.
  Board().log.Clear();
  return f_;
}

std::vector<PortOp> BusProbeTest::PortOps() const {
  std::vector<PortOp> ops;
  for (const sim::Access &a : sim::board().log.Entries()) {
    // Keeps port reads and writes in log order and skips all other entries.
    if (a.op == sim::Op::PortRead)
      ops.push_back({'R', static_cast<uint16_t>(a.address), static_cast<uint32_t>(a.value)});
    else if (a.op == sim::Op::PortWrite)
      ops.push_back({'W', static_cast<uint16_t>(a.address), static_cast<uint32_t>(a.value)});
  }
  return ops;
}

std::vector<std::string> BusProbeTest::Traces() const {
  std::vector<std::string> texts;
  for (const sim::Access &a : sim::board().log.Filter(sim::Op::DebugString))
    texts.push_back(a.text);
  return texts;
}

}  // namespace probe
