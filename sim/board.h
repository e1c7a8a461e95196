// The simulated board: every device model, the access log and the virtual clock in one place.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/access_log.h"
#include "sim/cpu_model.h"
#include "sim/phys_allocator.h"
#include "sim/physical_memory.h"
#include "sim/port_bus.h"
#include "sim/smi_dispatcher.h"
#include "sim/system_services_model.h"
#include "sim/virtual_clock.h"

namespace sim {

// A step record handed to SEG32_CALLBACK, as the flash tool's hook would see it.
struct StepCallbackRecord {
  uint64_t hook;
  std::vector<uint8_t> record;  // 17 bytes
};

class Board {
 public:
  static constexpr uint16_t kSmiCommandPort = 0xB2;

  Board();

  // Empties the board: no devices, memory, log, faults or time.
  void Reset();

  std::recursive_mutex mutex;  // the driver entry points may be called from several threads
  AccessLog log;
  VirtualClock clock;
  PortBus ports;
  CpuModel cpu;
  PhysicalMemory memory;
  PhysAllocator allocator;
  SystemServicesModel system;
  std::shared_ptr<SmiDispatcher> smi;
  std::vector<StepCallbackRecord> stepCallbacks;
  // Whatever a model adds to the board and must drop again at Reset.
  std::vector<std::function<void()>> onReset;

  // The driver library's operations, with logging; the C entry points call these.
  uint32_t PortRead(uint16_t port, uint8_t width);
  void PortWrite(uint16_t port, uint32_t value, uint8_t width, uint32_t *registers = nullptr);
  void Note(std::string text);
};

Board &board();

// Installs the default profile of this board: every device the libraries touch,
// with plausible contents. Tests change it from there.
void InstallDefaultBoard(Board &b);

}  // namespace sim
