// The simulated board: every device model, the access log and the virtual clock in one place.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "sim/access_log.h"
#include "sim/cost_model.h"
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
  // Lets go of every record kept only to be looked at later (the access log, the debug
  // output, the step records, each model's log of the requests it served), keeping the
  // board's state: a program that runs for as long as it is left calls it between two pieces
  // of work, so that it holds one piece's worth of records, not a year's.
  void DropRecords();

  std::recursive_mutex mutex;  // the driver entry points may be called from several threads
  AccessLog log;
  VirtualClock clock;
  // What each operation would cost on the real board (CostMeter, OperationsCost).
  CostTable cost;
  PortBus ports;
  CpuModel cpu;
  PhysicalMemory memory;
  PhysAllocator allocator;
  SystemServicesModel system;
  std::shared_ptr<SmiDispatcher> smi;
  std::vector<StepCallbackRecord> stepCallbacks;
  // Called with each step record as it arrives (a flash tool's progress display, say).
  std::function<void(const StepCallbackRecord &)> onStepCallback;
  // Whatever a model adds to the board and must drop again at Reset.
  std::vector<std::function<void()>> onReset;
  // How each model that keeps a log of its own lets go of it, for DropRecords; dropped at
  // Reset.
  std::vector<std::function<void()>> recordDroppers;
  // State a model keeps where TakeSnapshot does not look (the registers behind a handled
  // MSR, say), by the model's name; dropped at Reset.
  std::map<std::string, std::function<std::vector<uint8_t>()>> stateReporters;

  // Device models beyond the core, one per type (the ACPI tables, the variable
  // store, the flash chip...); dropped at Reset.
  template <class T>
  T *Find() const {
    auto it = models_.find(std::type_index(typeid(T)));
    return it == models_.end() ? nullptr : static_cast<T *>(it->second.get());
  }
  template <class T>
  T &Get() const {
    T *model = Find<T>();
    if (!model) throw std::logic_error("model not installed on the board");
    return *model;
  }
  template <class T>
  T &Add(std::shared_ptr<T> model) {
    T &ref = *model;
    setUp_ = true;
    models_[std::type_index(typeid(T))] = std::move(model);
    return ref;
  }

  // Every entry point holds the board while it works.
  std::unique_lock<std::recursive_mutex> Lock() {
    std::unique_lock<std::recursive_mutex> held(mutex);
    NoteCaller();
    if (!setUp_) WarnNothingInstalled();
    if (lockWaiters_.load() > 0) WakeLockWaiters();
    return held;
  }
  // A host thread's Sleep while another host thread holds the ACPI Global Lock: with the
  // board not held, waits until the lock word shows the lock free or `milliseconds` of real
  // time have passed, as a real 1 ms sleep lets the holder run. Any later call that reaches
  // the board (the holder unmapping the lock word after its release, say) wakes the waiters.
  void WaitForLockRelease(const uint32_t *lockWord, uint32_t milliseconds);
  // Whether more than one thread has called the board since it was last reset; read with
  // the board held.
  bool SharedByThreads() const { return sharedByThreads_; }
  // A log entry stamped with the current virtual time.
  Access NewAccess(Op op) const {
    Access a{op};
    a.time = clock.Now();
    return a;
  }

  // The driver library's operations, with logging; the C entry points call these.
  uint32_t PortRead(uint16_t port, uint8_t width);
  void PortWrite(uint16_t port, uint32_t value, uint8_t width, uint32_t *registers = nullptr);
  void Note(std::string text);

 private:
  // A host that forgot the set-up would otherwise see items fail without a word.
  void WarnNothingInstalled();
  void NoteCaller() {
    if (sharedByThreads_) return;
    std::thread::id self = std::this_thread::get_id();
    if (firstCaller_ == std::thread::id())
      firstCaller_ = self;
    else if (firstCaller_ != self)
      sharedByThreads_ = true;
  }

  void WakeLockWaiters();

  std::unordered_map<std::type_index, std::shared_ptr<void>> models_;
  std::mutex lockWaitMutex_;
  std::condition_variable lockReleased_;
  std::atomic<int> lockWaiters_{0};
  std::atomic<const uint32_t *> watchedLockWord_{nullptr};
  std::thread::id firstCaller_;
  bool sharedByThreads_ = false;
  // Whether the program ever set the board up: added a model or emptied it on purpose (a
  // test that builds its own board). Only a program that did neither is warned, once.
  bool setUp_ = false;
};

Board &board();

// Installs the default profile of this board: every device the libraries touch,
// with plausible contents. Tests change it from there.
void InstallDefaultBoard(Board &b);

// The parts of the default profile, in the order InstallDefaultBoard runs them.
void InstallFirmwareModels(Board &b);  // ACPI tables, variable store, mailbox, Global Lock, PCI
void InstallFlashModels(Board &b);     // SPI flash, secure load, flash and variable services
void InstallBusModels(Board &b);  // Super I/O, hardware monitor, SMBus and its devices, GPIO pads
void InstallCpuModels(Board &b);  // processor MSRs and CPUID, overclocking mailbox

}  // namespace sim
