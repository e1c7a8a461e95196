/*
 * Puts the board's operation log into words and answers questions about it. An entry is a set of
 * numbers whose meaning depends on its operation, so the formatter picks labels by operation and
 * adds whatever detail a model or caller supplied. Queries by operation or port scan the entries
 * in the order they were added, while plain counting reads a tally kept as entries arrive. Dumping
 * the log is describing its entries one after another.
 */
#include "sim/access_log.h"

#include <cstdio>

namespace sim {

const char *OpName(Op op) {
  switch (op) {
    case Op::PortRead:
      return "port-read";
    case Op::PortWrite:
      return "port-write";
    case Op::MsrRead:
      return "msr-read";
    case Op::MsrWrite:
      return "msr-write";
    case Op::Cpuid:
      return "cpuid";
    case Op::Map:
      return "map";
    case Op::MapFailed:
      return "map-failed";
    case Op::Unmap:
      return "unmap";
    case Op::BadUnmap:
      return "bad-unmap";
    case Op::Alloc:
      return "alloc";
    case Op::AllocFailed:
      return "alloc-failed";
    case Op::Free:
      return "free";
    case Op::BadFree:
      return "bad-free";
    case Op::Sleep:
      return "sleep";
    case Op::Smi:
      return "smi";
    case Op::DebugString:
      return "debug";
    case Op::LoadLibrary:
      return "load-library";
    case Op::GetProcAddress:
      return "get-proc-address";
    case Op::FirmwareTable:
      return "firmware-table";
    case Op::StepCallback:
      return "step-callback";
    case Op::Note:
      return "note";
  }
  // Reached only by a value that is none of the enumerators, such as a number cast to Op.
  return "?";
}

std::string Access::Detail() const {
  // A decoder takes precedence: once one is set, text is ignored, even if the decoder writes
  // nothing.
  if (!decode) return text;
  std::string out;
  decode(*this, out);
  return out;
}

// Returns copies, so the result stays valid when later entries make the log's vector grow or Clear
// empties it.
std::vector<Access> AccessLog::Filter(Op op) const {
  std::vector<Access> out;
  for (const auto &a : entries_)
    if (a.op == op) out.push_back(a);
  return out;
}

// Indexing holds because counts_ is sized from Op::Note, the last enumerator; an operation added
// after Note would fall outside the array.
size_t AccessLog::Count(Op op) const { return counts_[static_cast<size_t>(op)]; }

std::vector<Access> AccessLog::PortAccesses(uint16_t port) const {
  std::vector<Access> out;
  // The operation must be tested too, since address means something else elsewhere: an MSR read of
  // index 0xB2 would otherwise pass for port 0xB2.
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

namespace {

using ull = unsigned long long;

// The fields of one operation, named as that operation names them.
void Fields(const Access &a, char *line, size_t size) {
  // Each case ends with a terminated string in line, empty where the operation has no numbers to
  // show; Describe relies on that to decide whether to add a space.
  switch (a.op) {
    case Op::PortRead:
    case Op::PortWrite:
      // The ull casts match %llX on platforms where uint64_t is a different type, such as unsigned
      // long.
      std::snprintf(line, size, "port=0x%llX width=%u value=0x%llX%s", ull(a.address), a.width,
                    ull(a.value), a.unclaimed ? " unclaimed" : "");
      return;
    case Op::MsrRead:
    case Op::MsrWrite:
      std::snprintf(line, size, "index=0x%llX value=0x%016llX", ull(a.address), ull(a.value));
      return;
    case Op::Cpuid:
      std::snprintf(line, size, "leaf=0x%llX subleaf=0x%llX", ull(a.address), ull(a.value));
      return;
    case Op::Map:
      std::snprintf(line, size, "phys=0x%llX length=0x%X handle=0x%llX", ull(a.address), a.width,
                    ull(a.value));
      return;
    case Op::MapFailed:
      std::snprintf(line, size, "phys=0x%llX length=0x%X", ull(a.address), a.width);
      return;
    case Op::Unmap:
    case Op::BadUnmap:
    case Op::Free:
    case Op::BadFree:
      std::snprintf(line, size, "handle=0x%llX", ull(a.value));
      return;
    case Op::Alloc:
      std::snprintf(line, size, "phys=0x%llX size=0x%X handle=0x%llX", ull(a.address), a.width,
                    ull(a.value));
      return;
    case Op::AllocFailed:
      std::snprintf(line, size, "size=0x%X", a.width);
      return;
    case Op::Sleep:
      std::snprintf(line, size, "ms=%llu", ull(a.value));
      return;
    case Op::Smi:
      // An SMI entry keeps the command in address and the port in value, so 0x90 and 0xB2 print as
      // "command=0x90 port=0xB2".
      std::snprintf(line, size, "command=0x%02llX port=0x%llX", ull(a.address), ull(a.value));
      return;
    case Op::LoadLibrary:
      std::snprintf(line, size, "loaded=%s", a.value ? "yes" : "no");
      return;
    case Op::GetProcAddress:
      std::snprintf(line, size, "found=%s", a.value ? "yes" : "no");
      return;
    case Op::FirmwareTable:
      std::snprintf(line, size, "table=0x%08llX size=0x%X result=0x%llX", ull(a.address), a.width,
                    ull(a.value));
      return;
    case Op::StepCallback:
      std::snprintf(line, size, "hook=0x%llX command=0x%02llX", ull(a.value), ull(a.address));
      return;
    case Op::DebugString:
    case Op::Note:
      line[0] = 0;
      return;
  }
  line[0] = 0;
}

}  // namespace

std::string AccessLog::Describe(const Access &a) {
  char line[160];
  int n = std::snprintf(line, sizeof line, "[%10u] %s", a.time, OpName(a.op));
  // The prefix is copied out first because Fields reuses the same buffer. A negative result from
  // snprintf gives an empty prefix.
  std::string s(line, n > 0 ? static_cast<size_t>(n) : 0);
  Fields(a, line, sizeof line);
  if (line[0]) s.append(" ").append(line);
  std::string detail = a.Detail();
  if (!detail.empty()) {
    // These three carry free text or names from a caller, so quotes mark where that text begins
    // and ends.
    bool quoted = a.op == Op::DebugString || a.op == Op::LoadLibrary || a.op == Op::GetProcAddress;
    if (!quoted) return s.append(" ").append(detail);
    s.append(" \"");
    // Line breaks are spelled out to keep one entry on one line: "ok" followed by CR LF prints as
    // "ok\r\n" with visible backslashes.
    for (char c : detail) {
      if (c == '\r')
        s.append("\\r");
      else if (c == '\n')
        s.append("\\n");
      else
        s.push_back(c);
    }
    s.append("\"");
  }
  return s;
}

// With Size() taken before a call as from, this shows just what the call added; a from at or past
// the end gives an empty text.
std::string AccessLog::Dump(size_t from) const {
  std::string out;
  for (size_t i = from; i < entries_.size(); ++i) out += Describe(entries_[i]) + "\n";
  return out;
}

}  // namespace sim
