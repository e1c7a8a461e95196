/*
 * Prices a span of the access log by adding a table cost per entry, and pairs the sum with the
 * virtual time that passed. A CostMeter keeps just the log size and clock reading from its
 * construction; the summing happens when a span is asked for, so it uses the cost table as it is
 * then.
 */
#include "sim/cost_model.h"

#include "sim/board.h"

namespace sim {
namespace {

// Rounds up, as a partly used piece costs a whole one: 4097 bytes in 4096-byte pieces make 2, and
// 0 bytes make 0.
double Pieces(uint32_t bytes, uint32_t piece) { return (bytes + piece - 1) / piece; }

double Cost(const CostTable &t, const Access &a) {
  double work = a.work == Work::SpiErase     ? Pieces(a.workBytes, 4096) * t.spiErase4K
                : a.work == Work::SpiProgram ? Pieces(a.workBytes, 256) * t.spiProgram256
                                             : 0;
  switch (a.op) {
    case Op::PortRead:
    case Op::PortWrite:
      return t.portAccess;
    case Op::MsrRead:
    case Op::MsrWrite:
      return t.msrAccess;
    case Op::Map:
    case Op::MapFailed:
      return t.map;
    case Op::Unmap:
    case Op::BadUnmap:
      return t.unmap;
    case Op::Alloc:
    case Op::AllocFailed:
    case Op::Free:
    case Op::BadFree:
      return t.allocation;
    // A software SMI is a port write too: its entry comes right after the write's own.
    case Op::Smi:
      return t.softwareSmi + work;
    // Waits are counted as the virtual time they take; the rest runs in the process.
    default:
      return 0;
  }
}

}  // namespace

double OperationsCost(const CostTable &table, const AccessLog &log, size_t from, size_t to) {
  double sum = 0;
  const auto &entries = log.Entries();
  for (size_t i = from; i < to && i < entries.size(); ++i) sum += Cost(table, entries[i]);
  return sum;
}

CostMeter::CostMeter(const Board &board)
    : board_(board), from_(board.log.Size()), start_(board.clock.Elapsed()) {}

ModelledTime CostMeter::Now() const {
  ModelledTime t;
  t.operations = OperationsCost(board_.cost, board_.log, from_, board_.log.Size());
  t.waited = board_.clock.Elapsed() - start_;
  return t;
}

// The later meter must be on the same board and start no earlier, because the waits are subtracted
// unsigned.
ModelledTime CostMeter::Between(const CostMeter &later) const {
  ModelledTime t;
  t.operations = OperationsCost(board_.cost, board_.log, from_, later.from_);
  t.waited = later.start_ - start_;
  return t;
}

}  // namespace sim
