// Fixture for the CPU overclocking items: the simulated processor, the overclocking mailbox
// and the OCMR variables of a fresh default board, with helpers for the data-block items.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/cpu/oc_mailbox.h"
#include "sim/cpu/processor.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/variable_store.h"
#include "tests/support/brellis_host.h"

namespace cputest {

using sim::OcMailboxModel;
using support::HostItem;

inline constexpr uint32_t kBclk = 0x03010011;
inline constexpr uint32_t kGraphicsRatio = 0x03010060;
inline constexpr uint32_t kPCoreSelect = 0x030600F0;
inline constexpr uint32_t kECoreSelect = 0x030600F5;
inline constexpr uint32_t kDefaultPRatio = 0x030600F9;
inline constexpr uint32_t kPRatio = 0x03060013;
inline constexpr uint32_t kERatio = 0x03060015;
inline constexpr uint32_t kRingRatio = 0x030600FD;
inline constexpr uint32_t kAvxOffset = 0x03060F0A;
inline constexpr uint32_t kCoreVoltage = 0x030D0012;
inline constexpr uint32_t kSystemAgentVoltage = 0x030D0022;
inline constexpr uint32_t kL2Voltage = 0x030D0026;
inline constexpr uint32_t kCacheVoltage = 0x030D0028;
inline constexpr uint32_t kListEnd = 0xFFFFFFFF;

class CpuItems : public support::BrellisTest {
 protected:
  OcMailboxModel &Oc() { return Board().Get<OcMailboxModel>(); }
  sim::VariableStore &Store() { return Board().Get<sim::VariableStore>(); }
  sim::BiosMailboxModel &Firmware() { return Board().Get<sim::BiosMailboxModel>(); }
  uint8_t Setting(uint32_t offset) {
    return *Store().Byte(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME", offset);
  }
  void SetApData(uint32_t offset, uint8_t value) {
    Store().SetByte(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", offset, value);
  }
  uint64_t Msr(uint32_t index) { return Board().cpu.Msr(index); }
  void SetMsr(uint32_t index, uint64_t value) { Board().cpu.SetMsr(index, value); }
  // Reads and writes of one MSR since the log was last cleared, as "R" and "W".
  std::string MsrPattern(uint32_t index);
  size_t MsrWrites(uint32_t index);
  // The commands the mailbox ran with this code.
  std::vector<OcMailboxModel::Command> Commands(uint8_t code);
  // A trace line as the debugger received it (the formatter ends lines with CR LF).
  bool Traced(std::string line);

  // GetItem of a data-block item into a buffer of the given capacity (filled with 0xEE).
  ItemStatus GetBlock(uint32_t id, std::vector<uint32_t> &block, uint32_t capacity = 88);
  // SetItem of a data-block item with these words; dataSize defaults to all of them.
  ItemStatus SetBlock(uint32_t id, std::vector<uint32_t> words, int64_t dataSize = -1);
};

// The overclocking mailbox's tests: the plug-in loaded, then the log and the commands the
// mailbox ran cleared.
class OcMailboxTest : public CpuItems {
 protected:
  void SetUp() override {
    CpuItems::SetUp();
    Load();
    Board().log.Clear();
    Oc().ClearCommands();
  }
};

}  // namespace cputest
