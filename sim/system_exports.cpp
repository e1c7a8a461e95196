// The system services the libraries import, answered by the simulated board.
#include <cctype>
#include <cstring>
#include <string>
#include <thread>

#include "platform/system_services.h"
#include "sim/board.h"
#include "sim/driver_override.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/global_lock.h"

using sim::Access;
using sim::board;
using sim::Op;

namespace {

// Stands for the kernel32 module handle.
char g_kernel32;

// Leaves the buffer untouched and returns 0, but still logs the call. GetProcAddress hands this
// function out when the service is set to fail at lookup time.
uint32_t SYSTEM_CALL FailingFirmwareTable(uint32_t provider, uint32_t id, void *, uint32_t size) {
  auto lock = board().Lock();
  Access a = board().NewAccess(Op::FirmwareTable);
  a.address = id;
  a.value = 0;
  a.width = size;
  a.text = "failing service, provider " + std::to_string(provider);
  board().log.Add(std::move(a));
  return 0;
}

uint32_t SYSTEM_CALL SimFirmwareTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size) {
  auto lock = board().Lock();
  auto &system = board().system;
  uint32_t result = 0;
  // Checked on each call as well as at lookup: a caller may keep this pointer while the setting
  // changes. Without a provider the result is also 0.
  if (system.service == sim::FirmwareTableService::PresentFailing) {
    result = 0;
  } else if (system.tableProvider) {
    result = system.tableProvider(provider, id, buffer, size);
  }
  Access a = board().NewAccess(Op::FirmwareTable);
  a.address = id;
  a.value = result;
  a.width = size;
  board().log.Add(std::move(a));
  return result;
}

// The Global Lock word while a host thread holds the lock, or null: free, held by the
// firmware (which lets it go only as virtual time passes, or never), or no tables at all.
// Read with the board held.
const uint32_t *LockWordHeldByHost(sim::Board &b) {
  if (!b.Find<sim::AcpiTables>()) return nullptr;
  if (const auto *agent = b.Find<sim::FirmwareLockAgent>(); agent && agent->Holding())
    return nullptr;
  const auto *word =
      reinterpret_cast<const uint32_t *>(b.memory.At(sim::AcpiTables::kGlobalLockAddress, 4));
  if (!word || (__atomic_load_n(word, __ATOMIC_SEQ_CST) & sim::FirmwareLockAgent::kOwned) == 0)
    return nullptr;
  return word;
}

std::string Lower(const char *s) {
  std::string out = s ? s : "";
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a signed char can hold.
  for (auto &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

extern "C" {

void SYSTEM_CALL OutputDebugStringA(const char *text) {
  // A forwarded call returns before the board is locked, so this function records nothing for it
  // on the board. The other exports here begin the same way.
  if (auto *o = sim::ForwardTarget()) return o->OutputDebugStringA(text);
  auto lock = board().Lock();
  Access a = board().NewAccess(Op::DebugString);
  if (board().system.keepDebugText) {
    a.text = text ? text : "";
    // Copied before the entry, text included, is moved into the log.
    board().system.debugOutput.push_back(a.text);
  } else if (text) {
    // Still read to its end, as the system's would be.
    a.width = static_cast<uint32_t>(std::strlen(text));
  }
  board().log.Add(std::move(a));
}

void SYSTEM_CALL Sleep(uint32_t milliseconds) {
  if (auto *o = sim::ForwardTarget()) return o->Sleep(milliseconds);
  bool othersWaiting;
  const uint32_t *heldWord = nullptr;
  {
    auto lock = board().Lock();
    Access a = board().NewAccess(Op::Sleep);
    a.value = milliseconds;
    board().log.Add(std::move(a));
    board().clock.Sleep(milliseconds);
    othersWaiting = board().SharedByThreads();
    if (othersWaiting) heldWord = LockWordHeldByHost(board());
  }
  // Virtual time has passed at once; like a real sleep, the call still gives the processor
  // away. A thread polling for a Global Lock that another host thread holds waits until it is
  // free (or the sleep's own length has passed in real time): a holder that is not running
  // would otherwise see every waiter spend its thousands of attempts in a few milliseconds,
  // where on the board they stand for seconds. With one caller there is nobody to let run,
  // and a lock held forever would cost thousands of system calls.
  if (heldWord)
    board().WaitForLockRelease(heldWord, milliseconds);
  else if (othersWaiting)
    std::this_thread::yield();
}

uint32_t SYSTEM_CALL GetTickCount(void) {
  if (auto *o = sim::ForwardTarget()) return o->GetTickCount();
  auto lock = board().Lock();
  // Each read moves time on by the read step, so a loop that polls the tick count until a timeout
  // ends even if it never sleeps. With a step of 1, a 500 ms wait takes about 500 reads.
  return board().clock.ReadTick();
}

void *SYSTEM_CALL LoadLibraryA(const char *name) {
  if (auto *o = sim::ForwardTarget()) return o->LoadLibraryA(name);
  auto lock = board().Lock();
  std::string n = Lower(name);
  // The name matches in any letter case, with or without the extension. A null name becomes an
  // empty string and matches neither.
  bool ok = board().system.kernel32Loadable && (n == "kernel32.dll" || n == "kernel32");
  Access a = board().NewAccess(Op::LoadLibrary);
  a.text = name ? name : "(null)";
  a.value = ok;
  board().log.Add(std::move(a));
  return ok ? &g_kernel32 : nullptr;
}

void *SYSTEM_CALL GetProcAddress(void *module, const char *name) {
  if (auto *o = sim::ForwardTarget()) return o->GetProcAddress(module, name);
  auto lock = board().Lock();
  void *result = nullptr;
  // Only the handle LoadLibraryA returned is accepted, and the export name is case-sensitive. The
  // null test must precede the string construction.
  if (module == &g_kernel32 && name && std::string(name) == "GetSystemFirmwareTable") {
    switch (board().system.service) {
      case sim::FirmwareTableService::Present:
        result = reinterpret_cast<void *>(&SimFirmwareTable);
        break;
      case sim::FirmwareTableService::PresentFailing:
        result = reinterpret_cast<void *>(&FailingFirmwareTable);
        break;
      // Leaves the result null, just as for an unknown name or module.
      case sim::FirmwareTableService::Absent:
        break;
    }
  }
  Access a = board().NewAccess(Op::GetProcAddress);
  a.text = name ? name : "(null)";
  a.value = result != nullptr;
  board().log.Add(std::move(a));
  return result;
}

void CpuidEx(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
  if (auto *o = sim::ForwardTarget()) return o->CpuidEx(leaf, subleaf, regs);
  auto lock = board().Lock();
  auto r = board().cpu.Cpuid(leaf, subleaf);
  // Null registers skip the copy, but the query is still logged.
  if (regs)
    for (int i = 0; i < 4; ++i) regs[i] = r[i];
  Access a = board().NewAccess(Op::Cpuid);
  a.address = leaf;
  a.value = subleaf;
  board().log.Add(std::move(a));
}

}  // extern "C"
