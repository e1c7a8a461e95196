// The processor as the libraries see it: a file of MSRs (with optional handlers) and CPUID answers.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

namespace sim {

class CpuModel {
 public:
  using Regs = std::array<uint32_t, 4>;  // EAX, EBX, ECX, EDX
  // A handler takes over one MSR (the overclocking mailbox, say).
  struct MsrHandler {
    std::function<bool(uint64_t &value)> read;
    std::function<bool(uint64_t value)> write;
  };

  void SetMsr(uint32_t index, uint64_t value) { msrs_[index] = value; }
  bool HasMsr(uint32_t index) const { return msrs_.count(index) || handlers_.count(index); }
  uint64_t Msr(uint32_t index) const;
  void HandleMsr(uint32_t index, MsrHandler handler) { handlers_[index] = std::move(handler); }
  // The MSR file (handled MSRs keep their state in their handler's model).
  const std::map<uint32_t, uint64_t> &Msrs() const { return msrs_; }

  // Unknown MSRs fail (as a #GP would) and leave the value 0.
  bool ReadMsr(uint32_t index, uint64_t &value);
  bool WriteMsr(uint32_t index, uint64_t value);
  // MSRs whose writes fail as a #GP would, the value kept (a fault to inject): reads still work.
  std::set<uint32_t> refusedWrites;

  // The answer for a leaf, whatever the subleaf.
  void SetCpuidLeaf(uint32_t leaf, Regs regs) { cpuidAny_[leaf] = regs; }
  Regs Cpuid(uint32_t leaf, uint32_t subleaf) const;

  void Reset();

 private:
  std::map<uint32_t, uint64_t> msrs_;
  std::map<uint32_t, MsrHandler> handlers_;
  std::map<uint32_t, Regs> cpuidAny_;
};

}  // namespace sim
