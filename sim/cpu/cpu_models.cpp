// The processor side of the default board: its MSRs and CPUID answers, the overclocking
// mailbox and the graphics ratio bytes.
#include "sim/board.h"
#include "sim/cpu/oc_mailbox.h"
#include "sim/cpu/processor.h"

namespace sim {

void InstallCpuModels(Board &b) {
  using namespace processor;
  b.cpu.SetMsr(kPlatformInfo, kDefaultPlatformInfo);
  b.cpu.SetMsr(kFlexRatio, kDefaultFlexRatio);
  b.cpu.SetMsr(kMiscEnable, kDefaultMiscEnable);
  b.cpu.SetMsr(kTurboRatioLimit, kDefaultTurboRatios);
  b.cpu.SetMsr(kRingRatioLimit, kDefaultRingRatios);
  b.cpu.SetMsr(kEfficientTurboRatioLimit, kDefaultEfficientTurboRatios);
  b.cpu.SetCpuidLeaf(6, {kDefaultThermalPowerEax, 0x00000002, 0x00000409, 0x00000003});

  OcMailboxModel &mailbox = b.Add(std::make_shared<OcMailboxModel>(b));
  auto domain = [&](uint8_t id, uint32_t capabilities, uint32_t vfWord) {
    mailbox.domains[id] = OcMailboxModel::Domain{true, capabilities, vfWord};
  };
  domain(0, kCoreCapabilities, OcMailboxModel::VfWord(52, 0, false, 0));
  domain(1, kGraphicsCapabilities, 0);  // ratio 0: the graphics ratio bytes decide
  domain(2, kRingCapabilities, OcMailboxModel::VfWord(47, 0, false, 0));
  domain(4, kVoltageOnlyCapabilities, 0);
  domain(5, kVoltageOnlyCapabilities, 0);
  mailbox.fivrWord = kDefaultFivrWord;
  mailbox.avxWord = kDefaultAvxWord;

  b.memory.AddRegion(kGraphicsRegisterPage, 0x1000, "graphics ratio registers");
  b.memory.Write8(kGraphicsRatioLimit, kDefaultGraphicsRatioLimit);
  b.memory.Write8(kGraphicsRatioCapability, kDefaultGraphicsRatioCapability);
}

}  // namespace sim
