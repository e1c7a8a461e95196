#include "sim/access_log.h"

#include <cstdio>

namespace sim {

const char *OpName(Op op) {
  switch (op) {
    case Op::PortRead: return "port-read";
    case Op::PortWrite: return "port-write";
    case Op::MsrRead: return "msr-read";
    case Op::MsrWrite: return "msr-write";
    case Op::Cpuid: return "cpuid";
    case Op::Map: return "map";
    case Op::MapFailed: return "map-failed";
    case Op::Unmap: return "unmap";
    case Op::BadUnmap: return "bad-unmap";
    case Op::Alloc: return "alloc";
    case Op::AllocFailed: return "alloc-failed";
    case Op::Free: return "free";
    case Op::BadFree: return "bad-free";
    case Op::Sleep: return "sleep";
    case Op::Smi: return "smi";
    case Op::DebugString: return "debug";
    case Op::LoadLibrary: return "load-library";
    case Op::GetProcAddress: return "get-proc-address";
    case Op::FirmwareTable: return "firmware-table";
    case Op::StepCallback: return "step-callback";
    case Op::Note: return "note";
  }
  return "?";
}

void AccessLog::Add(Access access) { entries_.push_back(std::move(access)); }

std::vector<Access> AccessLog::Filter(Op op) const {
  std::vector<Access> out;
  for (const auto &a : entries_)
    if (a.op == op) out.push_back(a);
  return out;
}

size_t AccessLog::Count(Op op) const {
  size_t n = 0;
  for (const auto &a : entries_)
    if (a.op == op) ++n;
  return n;
}

std::vector<Access> AccessLog::PortAccesses(uint16_t port) const {
  std::vector<Access> out;
  for (const auto &a : entries_)
    if ((a.op == Op::PortRead || a.op == Op::PortWrite) && a.address == port) out.push_back(a);
  return out;
}

std::vector<uint8_t> AccessLog::PortWrites(uint16_t port) const {
  std::vector<uint8_t> out;
  for (const auto &a : entries_)
    if (a.op == Op::PortWrite && a.address == port) out.push_back(static_cast<uint8_t>(a.value));
  return out;
}

std::string AccessLog::Describe(const Access &a) {
  char line[160];
  std::snprintf(line, sizeof line, "[%10u] %-16s addr=0x%llx value=0x%llx width=%u%s", a.time,
                OpName(a.op), static_cast<unsigned long long>(a.address),
                static_cast<unsigned long long>(a.value), a.width,
                a.unclaimed ? " unclaimed" : "");
  std::string s = line;
  if (!a.text.empty()) s += " " + a.text;
  return s;
}

std::string AccessLog::Dump(size_t from) const {
  std::string out;
  for (size_t i = from; i < entries_.size(); ++i) out += Describe(entries_[i]) + "\n";
  return out;
}

}  // namespace sim
