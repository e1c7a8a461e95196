// The driver library's and system services' C entry points, for a host that loads this
// provider in place of the driver library. Configured from the environment on first use:
// FERROX_LINUX_ROOT (default /), FERROX_LINUX_ALLOW_WRITES=1, FERROX_LINUX_FORCE=1,
// FERROX_LINUX_DEBUG_LOG=FILE. When the provider cannot start, the reason goes to standard
// error once and every operation fails (ports read all ones, mappings are null).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "drivers/linux/linux_provider.h"
#include "platform/abi_config.h"

namespace {

// Only the exact text 1 switches a flag on; an unset variable, "true" or "yes" counts as off.
bool Flag(const char *name) {
  const char *v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

// Opens the provider on the first call and returns the same pointer from then on. A failed start
// is kept as null and not tried again, and changing the environment after the first call has no
// effect.
const FerroxDriverTable *Table() {
  static std::once_flag once;
  static const FerroxDriverTable *table = nullptr;
  // Threads that arrive while the first one is still opening wait here, so none sees a
  // half-finished table.
  std::call_once(once, [] {
    drivers::linux_provider::Options options;
    // An unset variable leaves the default that Options already holds.
    if (const char *root = std::getenv("FERROX_LINUX_ROOT")) options.root = root;
    if (const char *log = std::getenv("FERROX_LINUX_DEBUG_LOG")) options.debugLog = log;
    options.allowWrites = Flag("FERROX_LINUX_ALLOW_WRITES");
    options.force = Flag("FERROX_LINUX_FORCE");
    std::string error;
    table = drivers::linux_provider::Open(options, &error);
    if (!table) std::fprintf(stderr, "ferrox-linux: %s\n", error.c_str());
  });
  return table;
}

}  // namespace

extern "C" {

// Without a table the result is all 32 bits set whatever the width, while the provider's own
// failed read is cut to the width, such as 0xFF for one byte.
EXPORTED_FROM_DLL bool GetPortVal(uint16_t port, uint32_t *value, uint8_t width) {
  if (auto *t = Table()) return t->GetPortVal(port, value, width);
  if (value) *value = 0xFFFFFFFFu;
  return false;
}
EXPORTED_FROM_DLL bool SetPortVal(uint16_t port, uint32_t value, uint8_t width) {
  auto *t = Table();
  return t && t->SetPortVal(port, value, width);
}
// On failure to start, the registers block is left as the caller filled it.
EXPORTED_FROM_DLL bool SetPortValReg(uint16_t port, uint32_t value, uint8_t width,
                                     uint32_t registers[7]) {
  auto *t = Table();
  return t && t->SetPortValReg(port, value, width, registers);
}
// Exported under the name that FerroxDriverTableMissing reports for the ReadMsr entry. Without a
// table both halves are zeroed, so the caller never reads uninitialised words.
EXPORTED_FROM_DLL bool FERROX_ReadMSR(uint32_t index, uint32_t value[2]) {
  if (auto *t = Table()) return t->ReadMsr(index, value);
  if (value) value[0] = value[1] = 0;
  return false;
}
EXPORTED_FROM_DLL bool FERROX_WriteMSR(uint32_t index, const uint32_t value[2]) {
  auto *t = Table();
  return t && t->WriteMsr(index, value);
}
// The handle is nulled along with the result, leaving nothing that looks fit to unmap.
EXPORTED_FROM_DLL uint8_t *MapPhysToLin(uint64_t physical, uint32_t length, void **handle) {
  if (auto *t = Table()) return t->MapPhysToLin(physical, length, handle);
  if (handle) *handle = nullptr;
  return nullptr;
}
EXPORTED_FROM_DLL bool UnmapPhysicalMemory(void *handle, uint8_t *linear) {
  auto *t = Table();
  return t && t->UnmapPhysicalMemory(handle, linear);
}
// A return of 0 means no memory; the handle is zeroed to match.
EXPORTED_FROM_DLL uint64_t AllocatePhysMemory(uint32_t size, uint64_t *handle) {
  if (auto *t = Table()) return t->AllocatePhysMemory(size, handle);
  if (handle) *handle = 0;
  return 0;
}
EXPORTED_FROM_DLL bool FreePhysMemory(uint64_t handle) {
  auto *t = Table();
  return t && t->FreePhysMemory(handle);
}
// Does nothing when the provider could not start, as there is no status to return.
EXPORTED_FROM_DLL void SEG32_CALLBACK(uint64_t hook, void *stepRecord) {
  if (auto *t = Table()) t->Seg32Callback(hook, stepRecord);
}
EXPORTED_FROM_DLL void OutputDebugStringA(const char *text) {
  if (auto *t = Table()) t->OutputDebugStringA(text);
}
// Without a table this returns at once, so a loop that relies on it for pacing runs without
// pauses.
EXPORTED_FROM_DLL void Sleep(uint32_t milliseconds) {
  if (auto *t = Table()) t->Sleep(milliseconds);
}
// The count stays at 0 without a table, so a timeout measured with it would not expire.
EXPORTED_FROM_DLL uint32_t GetTickCount(void) {
  auto *t = Table();
  return t ? t->GetTickCount() : 0;
}
EXPORTED_FROM_DLL void *LoadLibraryA(const char *name) {
  auto *t = Table();
  return t ? t->LoadLibraryA(name) : nullptr;
}
EXPORTED_FROM_DLL void *GetProcAddress(void *module, const char *name) {
  auto *t = Table();
  return t ? t->GetProcAddress(module, name) : nullptr;
}
// Zeroed registers stand for a failed query, since the function has no result of its own.
EXPORTED_FROM_DLL void CpuidEx(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
  if (auto *t = Table()) {
    t->CpuidEx(leaf, subleaf, regs);
  } else if (regs) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
  }
}

}  // extern "C"
