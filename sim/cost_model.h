// What the libraries' work would take on the real board: a settable cost per operation and
// the modelled duration of any span of the access log, waits included.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

class AccessLog;
class Board;

// Costs in microseconds. The defaults are typical of a desktop board reached through a
// kernel driver: each call crosses into the kernel and back, and the SPI flash is a NOR part
// with 4 KiB sectors and 256-byte pages.
struct CostTable {
  double portAccess = 2;  // an I/O port read or write through the driver
  double msrAccess = 2;   // a model-specific register read or write
  double map = 20;        // mapping physical memory into the process
  double unmap = 10;
  double allocation = 60;      // a physically contiguous allocation, or its release
  double softwareSmi = 60;     // entering SMM and back, whatever the handler then does
  double spiErase4K = 45000;   // one 4 KiB sector erased
  double spiProgram256 = 700;  // one 256-byte page programmed
};

// A span's modelled time: what its operations cost plus the virtual time that passed in it
// (sleeps and busy waits on the tick count).
struct ModelledTime {
  double operations = 0;  // microseconds
  uint64_t waited = 0;    // virtual milliseconds
  double Microseconds() const { return operations + 1000.0 * static_cast<double>(waited); }
};

// The operations of entries [from, to) of the log under the table.
double OperationsCost(const CostTable &table, const AccessLog &log, size_t from, size_t to);

// Measures a span of the board's work from its construction to each Now().
class CostMeter {
 public:
  explicit CostMeter(const Board &board);
  ModelledTime Now() const;
  // The span from this meter's start to a later meter's start.
  ModelledTime Between(const CostMeter &later) const;

 private:
  const Board &board_;
  size_t from_;
  uint64_t start_;
};

}  // namespace sim
