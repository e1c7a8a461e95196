/*
 * Turns the board's access log, the mailbox command list and the traces into forms a test can
 * compare, and calls item callbacks with data blocks. The log queries cover everything recorded
 * since the last clear, in order.
 */
#include "tests/brellis/cpu_items_fixture.h"

#include <algorithm>
#include <cstring>

namespace cputest {

// Two reads and then a write of the register give "RRW"; other kinds of access at the same number
// are ignored.
std::string CpuItems::MsrPattern(uint32_t index) {
  std::string pattern;
  for (const auto &a : Board().log.Entries()) {
    if (a.address != index) continue;
    if (a.op == sim::Op::MsrRead) pattern += 'R';
    if (a.op == sim::Op::MsrWrite) pattern += 'W';
  }
  return pattern;
}

size_t CpuItems::MsrWrites(uint32_t index) {
  std::string p = MsrPattern(index);
  return static_cast<size_t>(std::count(p.begin(), p.end(), 'W'));
}

std::vector<OcMailboxModel::Command> CpuItems::Commands(uint8_t code) {
  std::vector<OcMailboxModel::Command> out;
  for (const auto &c : Oc().Commands())
    if (c.code == code) out.push_back(c);
  return out;
}

bool CpuItems::Traced(std::string line) {
  // Traces end in CRLF, so callers pass a plain "\n" ending.
  if (!line.empty() && line.back() == '\n') line.insert(line.size() - 1, "\r");
  return std::find(Traces().begin(), Traces().end(), line) != Traces().end();
}

ItemStatus CpuItems::GetBlock(uint32_t id, std::vector<uint32_t> &block, uint32_t capacity) {
  // Sixteen guard bytes follow the declared capacity and are returned in the block, so a callback
  // writing too far shows up as words other than 0xEEEEEEEE.
  std::vector<uint8_t> buffer(capacity + 16, 0xEE);
  ItemStatus s{};
  s.result = 0x5A5A;
  s.dataSize = capacity;
  s.dataBuffer = buffer.data();
  Item(id).callbacks.getItem(&s);
  block.assign((capacity + 16) / 4, 0);
  std::memcpy(block.data(), buffer.data(), block.size() * 4);
  // The buffer dies on return, so no pointer to it may leave.
  s.dataBuffer = nullptr;
  return s;
}

ItemStatus CpuItems::SetBlock(uint32_t id, std::vector<uint32_t> words, int64_t dataSize) {
  ItemStatus s{};
  s.result = 0x5A5A;
  s.operation = OPERATION_APPLY;
  // A negative size means the real one, 12 for three words; any other is passed on even if it
  // disagrees with the buffer.
  s.dataSize =
      dataSize < 0 ? static_cast<uint32_t>(words.size() * 4) : static_cast<uint32_t>(dataSize);
  s.dataBuffer = words.empty() ? nullptr : words.data();
  Item(id).callbacks.setItem(&s);
  s.dataBuffer = nullptr;
  return s;
}

}  // namespace cputest
