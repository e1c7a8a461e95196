/*
 * Runs mailbox commands synchronously inside the MSR write: Write hands a value with the run bit
 * to Run, which updates the domain, FIVR or AVX words and leaves the result in register_ for Read.
 * Busy and disagreeing answers are applied only as the register is read, so the stored result
 * stays intact beneath them.
 */
#include "sim/cpu/oc_mailbox.h"

#include "sim/board.h"

namespace sim {

namespace {

constexpr uint64_t kDisagreeAfterMs = 5;

// Adding half the divisor rounds to nearest in both directions: 1200 mV becomes 1229 units, which
// converts back to 1200 mV.
uint32_t ToUnits(uint32_t mv) { return (mv * 1024 + 500) / 1000; }
uint32_t ToMv(uint32_t units) { return (units * 1000 + 512) / 1024; }

}  // namespace

OcMailboxModel::OcMailboxModel(Board &board) : board_(board) {
  // The callbacks capture this, so the model must stay at its address for as long as the board may
  // call them.
  board_.cpu.HandleMsr(kMsr, CpuModel::MsrHandler{[this](uint64_t &v) { return Read(v); },
                                                  [this](uint64_t v) { return Write(v); }});
  board_.recordDroppers.push_back([this] { ClearCommands(); });
  // What the processor keeps behind the register; the register itself is traffic.
  board_.stateReporters["overclocking mailbox"] = [this] {
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint32_t word) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    };
    for (const Domain &d : domains) {
      bytes.push_back(d.present ? 1 : 0);
      put(d.capabilities);
      put(d.vfWord);
    }
    put(fivrWord);
    put(avxWord);
    return bytes;
  };
}

uint32_t OcMailboxModel::VfWord(uint8_t ratio, uint16_t targetMv, bool mode, int16_t offsetMv) {
  // The magnitude is rounded before the sign is applied, so equal offsets either way round alike.
  // For -50 mV that is 51 units, stored as 0x7CD in 11 bits; OffsetMv sign-extends it to -51 and
  // returns -50. Offsets from -1000 to 999 mV fit.
  int32_t offsetUnits = offsetMv < 0 ? -static_cast<int32_t>(ToUnits(-offsetMv))
                                     : static_cast<int32_t>(ToUnits(offsetMv));
  return ratio | ((ToUnits(targetMv) & 0xFFF) << 8) | (mode ? 1u << 20 : 0) |
         ((static_cast<uint32_t>(offsetUnits) & 0x7FF) << 21);
}

uint16_t OcMailboxModel::TargetMv(uint32_t vfWord) {
  return static_cast<uint16_t>(ToMv((vfWord >> 8) & 0xFFF));
}

int16_t OcMailboxModel::OffsetMv(uint32_t vfWord) {
  int32_t units = static_cast<int32_t>(vfWord >> 21);
  if (units & 0x400) units -= 0x800;
  int32_t mv = static_cast<int32_t>(ToMv(static_cast<uint32_t>(units < 0 ? -units : units)));
  return static_cast<int16_t>(units < 0 ? -mv : mv);
}

bool OcMailboxModel::Read(uint64_t &value) {
  // Only reads use up the busy count, so a caller has to poll before its next write is accepted.
  if (busyReads_ > 0) {
    --busyReads_;
    value = register_ | kRunBusy;
    return true;
  }
  value = register_;
  if (disagree_ != Disagree::None && board_.clock.Elapsed() >= completedAt_ + kDisagreeAfterMs) {
    // Only the returned copy is altered: a completion code of 0 reads as 0xA5, while Register()
    // still shows the real result.
    if (disagree_ == Disagree::Data || disagree_ == Disagree::Both) value ^= 0xFFFFFFFFull;
    if (disagree_ == Disagree::Command || disagree_ == Disagree::Both) value ^= 0xA5ull << 32;
  }
  return true;
}

bool OcMailboxModel::Write(uint64_t value) {
  if (busyReads_ > 0) {
    board_.Note("overclocking mailbox written while busy: ignored");
    return true;
  }
  register_ = value;
  // Without the run bit the value is just stored, and no command is logged.
  if (value & kRunBusy) Run(value);
  return true;
}

// Domain and sub-index bits survive into the result. A write of 0x80000711 in the high half, with
// domain 7 absent, ends as 0x00000704 there, with the input data echoed below.
void OcMailboxModel::Run(uint64_t value) {
  Command c;
  c.dataIn = static_cast<uint32_t>(value);
  c.code = static_cast<uint8_t>(value >> 32);
  c.domain = static_cast<uint8_t>(value >> 40);
  c.subIndex = static_cast<uint8_t>(value >> 48);
  c.dataOut = c.dataIn;
  Domain *domain =
      c.domain < domains.size() && domains[c.domain].present ? &domains[c.domain] : nullptr;
  // Forced answers come before the switch, so not even a valid set command changes a word.
  if (auto forced = forced_.find(c.code); forced != forced_.end()) {
    c.completion = forced->second;
  } else {
    switch (c.code) {
      case kGetCapabilities:
      case kGetVfSettings:
      case kSetVfSettings:
        if (domain == nullptr) {
          c.completion = kUnknownDomain;
        } else if (c.code == kGetCapabilities) {
          c.dataOut = domain->capabilities;
        } else if (c.code == kGetVfSettings) {
          c.dataOut = domain->vfWord;
        } else {
          domain->vfWord = c.dataIn;
        }
        break;
      case kGetFivrConfig:
        c.dataOut = fivrWord;
        break;
      case kSetFivrConfig:
        fivrWord = c.dataIn;
        break;
      case kGetAvxOffset:
        c.dataOut = avxWord;
        break;
      case kSetAvxOffset:
        avxWord = c.dataIn;
        break;
      default:
        c.completion = kUnknownCommand;
        break;
    }
  }
  // Done: completion code where the command was, parameters kept, run/busy clear.
  register_ = (value & 0x7FFFFF0000000000ull) | (uint64_t{c.completion} << 32) | c.dataOut;
  completedAt_ = board_.clock.Elapsed();
  // Refused and forced commands are logged too.
  commands_.push_back(c);
}

}  // namespace sim
