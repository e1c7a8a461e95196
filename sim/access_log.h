// One ordered record of every operation the libraries make on the simulated board.
#pragma once
#include <array>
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

struct Access;
// Turns a model's detail words back into words, only when someone reads the log.
using DetailDecoder = void (*)(const Access &access, std::string &out);

// A plain record: numbers as they happened, text only where the operation itself is text
// (notes, debug output, names) or a model chose to give one.
// Device work an operation set going, beyond the operation itself (the cost model's).
enum class Work : uint8_t { None, SpiErase, SpiProgram };

struct Access {
  Access() = default;
  explicit Access(Op o) : op(o) {}
  Op op = Op::Note;
  bool unclaimed = false;   // a port access no device answered
  uint8_t detailFlags = 0;  // model-defined, read by the decoder
  Work work = Work::None;
  uint32_t workBytes = 0;   // bytes erased or programmed
  uint64_t address = 0;     // port, MSR index, physical address, CPUID leaf, SMI value
  uint64_t value = 0;       // value read or written, mapping handle, sleep length
  uint32_t width = 0;       // port width, mapping length, allocation size
  uint32_t time = 0;        // virtual tick count when it happened
  uint64_t detail[4] = {};  // a model's request fields (an SMI's decoded request, say)
  DetailDecoder decode = nullptr;
  std::string text;  // free text (debug text, names, a model's own description)

  // What the model made of the operation: the decoded detail, else the text.
  std::string Detail() const;
};

class AccessLog {
 public:
  AccessLog() { entries_.reserve(4096); }
  void Add(Access access) {
    ++counts_[static_cast<size_t>(access.op)];
    entries_.push_back(std::move(access));
  }
  void Clear() {
    entries_.clear();
    counts_ = {};
  }
  const std::vector<Access> &Entries() const { return entries_; }
  size_t Size() const { return entries_.size(); }

  std::vector<Access> Filter(Op op) const;
  size_t Count(Op op) const;
  // Port accesses of one port, in order (reads and writes).
  std::vector<Access> PortAccesses(uint16_t port) const;
  std::vector<uint8_t> PortWrites(uint16_t port) const;
  // A readable line per entry, for failure messages and the tools.
  std::string Dump(size_t from = 0) const;
  // One entry in its own words: "smi command=0x90 port=0xB2 ...", "map phys=... length=...".
  static std::string Describe(const Access &access);

 private:
  std::vector<Access> entries_;
  // Entries by operation, kept as they are added: harnesses count after every call.
  std::array<size_t, static_cast<size_t>(Op::Note) + 1> counts_{};
};

}  // namespace sim
