#include "sim/board.h"

#include <chrono>
#include <cstdio>

namespace sim {
namespace {

constexpr uint32_t kGlobalLockOwned = 0x2;  // the owned bit of the ACPI Global Lock word

bool Owned(const uint32_t *word) {
  return (__atomic_load_n(word, __ATOMIC_SEQ_CST) & kGlobalLockOwned) != 0;
}

}  // namespace

Board::Board() {
  Reset();
  setUp_ = false;
}

void Board::Reset() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  setUp_ = true;
  for (auto &f : onReset) f();
  onReset.clear();
  recordDroppers.clear();
  stateReporters.clear();
  log.Clear();
  clock.Reset();
  cost = CostTable{};
  ports.Clear();
  cpu.Reset();
  allocator.Reset();
  memory.Reset();
  system.Reset();
  stepCallbacks.clear();
  onStepCallback = nullptr;
  models_.clear();
  smi = std::make_shared<SmiDispatcher>(log);
  ports.Attach(kSmiCommandPort, kSmiCommandPort, smi);
  allocator.Install(memory);
  watchedLockWord_.store(nullptr);
  firstCaller_ = std::thread::id();
  sharedByThreads_ = false;
}

void Board::DropRecords() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  log.Clear();
  system.debugOutput.clear();
  stepCallbacks.clear();
  for (auto &drop : recordDroppers) drop();
}

void Board::WaitForLockRelease(const uint32_t *lockWord, uint32_t milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::mutex> waiting(lockWaitMutex_);
  watchedLockWord_.store(lockWord);
  // Counted before the word is looked at: a release the count does not see yet is then seen
  // by the look itself.
  ++lockWaiters_;
  lockReleased_.wait_until(waiting, until, [&] { return !Owned(lockWord); });
  --lockWaiters_;
}

void Board::WakeLockWaiters() {
  const uint32_t *word = watchedLockWord_.load();
  if (!word || Owned(word)) return;
  std::lock_guard<std::mutex> waiting(lockWaitMutex_);
  lockReleased_.notify_all();
}

uint32_t Board::PortRead(uint16_t port, uint8_t width) {
  Access a{Op::PortRead};
  a.address = port;
  a.width = width;
  a.time = clock.Now();
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
  PortDevice *device = ports.DeviceAt(port);
  // With no device the read gives all ones: 0xFF for width 1, 0xFFFF for width 2.
  uint32_t value = device ? device->Read(port, width) & mask : mask;
  a.value = value;
  a.unclaimed = device == nullptr;
  log.Add(std::move(a));
  return value;
}

void Board::PortWrite(uint16_t port, uint32_t value, uint8_t width, uint32_t *registers) {
  Access a{Op::PortWrite};
  a.address = port;
  a.value = value;
  a.width = width;
  a.time = clock.Now();
  PortDevice *device = ports.DeviceAt(port);
  a.unclaimed = device == nullptr;
  // Logged before the device acts, so entries the device adds follow the write that caused them.
  log.Add(std::move(a));
  if (!device) return;
  if (registers)
    device->WriteWithRegisters(port, value, width, registers);
  else
    device->Write(port, value, width);
}

void Board::WarnNothingInstalled() {
  setUp_ = true;
  std::fputs(
      "simulated board: called before anything was installed on it; set it up before loading "
      "a library (boardsim_install_default_board, sim::InstallDefaultBoard or a board "
      "profile)\n",
      stderr);
}

void Board::Note(std::string text) {
  Access a{Op::Note};
  a.time = clock.Now();
  a.text = std::move(text);
  log.Add(std::move(a));
}

Board &board() {
  static Board instance;
  return instance;
}

}  // namespace sim
