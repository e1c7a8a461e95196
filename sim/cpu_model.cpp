/*
 * Serves MSRs and CPUID leaves from maps. A handler's read or write function takes precedence over
 * the stored value, and a handler lacking one falls back to the map for that direction.
 */
#include "sim/cpu_model.h"

namespace sim {

uint64_t CpuModel::Msr(uint32_t index) const {
  auto it = msrs_.find(index);
  return it == msrs_.end() ? 0 : it->second;
}

bool CpuModel::ReadMsr(uint32_t index, uint64_t &value) {
  value = 0;
  if (auto h = handlers_.find(index); h != handlers_.end() && h->second.read)
    return h->second.read(value);
  auto it = msrs_.find(index);
  if (it == msrs_.end()) return false;
  value = it->second;
  return true;
}

bool CpuModel::WriteMsr(uint32_t index, uint64_t value) {
  // Checked first, so a handler never sees a refused write.
  if (refusedWrites.count(index)) return false;
  if (auto h = handlers_.find(index); h != handlers_.end() && h->second.write)
    return h->second.write(value);
  auto it = msrs_.find(index);
  // Writing does not create an MSR; SetMsr must have added it.
  if (it == msrs_.end()) return false;
  it->second = value;
  return true;
}

CpuModel::Regs CpuModel::Cpuid(uint32_t leaf, uint32_t /*subleaf*/) const {
  if (auto it = cpuidAny_.find(leaf); it != cpuidAny_.end()) return it->second;
  return Regs{0, 0, 0, 0};
}

void CpuModel::Reset() {
  msrs_.clear();
  handlers_.clear();
  cpuidAny_.clear();
  refusedWrites.clear();
}

}  // namespace sim
