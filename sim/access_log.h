// One ordered record of every operation the libraries make on the simulated board.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Op : uint8_t {
  PortRead,
  PortWrite,
  MsrRead,
  MsrWrite,
  Cpuid,
  Map,
  MapFailed,
  Unmap,
  BadUnmap,
  Alloc,
  AllocFailed,
  Free,
  BadFree,
  Sleep,
  Smi,
  DebugString,
  LoadLibrary,
  GetProcAddress,
  FirmwareTable,
  StepCallback,
  Note,
};

const char *OpName(Op op);

struct Access {
  Access() = default;
  explicit Access(Op o) : op(o) {}
  Op op = Op::Note;
  uint64_t address = 0;  // port, MSR index, physical address, CPUID leaf, SMI value
  uint64_t value = 0;    // value read or written, mapping handle, sleep length
  uint32_t width = 0;    // port width, mapping length, allocation size
  uint32_t time = 0;     // virtual tick count when it happened
  bool unclaimed = false;  // a port access no device answered
  std::string text;        // decoded detail (SMI request, debug text, names)
};

class AccessLog {
 public:
  void Add(Access access);
  void Clear() { entries_.clear(); }
  const std::vector<Access> &Entries() const { return entries_; }

  std::vector<Access> Filter(Op op) const;
  size_t Count(Op op) const;
  // Port accesses of one port, in order (reads and writes).
  std::vector<Access> PortAccesses(uint16_t port) const;
  std::vector<uint8_t> PortWrites(uint16_t port) const;
  // A readable line per entry, for failure messages and the tools.
  std::string Dump(size_t from = 0) const;
  static std::string Describe(const Access &access);

 private:
  std::vector<Access> entries_;
};

}  // namespace sim
