/*
 * Holds the process-wide choice of backend behind the driver entry points and a table that reaches
 * the board past that choice. An entry point asks ForwardTarget where to go; a wrapping backend
 * calls the native table, whose lambdas re-enter the same entry points with t_native raised, so
 * ForwardTarget then returns null.
 */
#include "sim/driver_override.h"

#include <atomic>

#include "platform/ferrox.h"
#include "platform/system_services.h"

namespace sim {
namespace {

std::atomic<const FerroxDriverTable *> g_override{nullptr};
// Set while a call of the native table runs, so that its entry point answers from the board.
thread_local int t_native = 0;

struct NativeScope {
  NativeScope() { ++t_native; }
  ~NativeScope() { --t_native; }
};

// Without the raised counter, a recorder calling the native table would be handed back to itself
// without end. The scope outlives the call in the return expression, and a count rather than a
// flag lets native calls nest.
template <auto Function, class... Arguments>
auto Native(Arguments... arguments) {
  NativeScope scope;
  return Function(arguments...);
}

// Initialised by position, so the order must match the fields of FerroxDriverTable.
const FerroxDriverTable kNative = {
    FERROX_DRIVER_TABLE_VERSION,
    "sim",
    [](uint16_t p, uint32_t *v, uint8_t w) { return Native<&::GetPortVal>(p, v, w); },
    [](uint16_t p, uint32_t v, uint8_t w) { return Native<&::SetPortVal>(p, v, w); },
    [](uint16_t p, uint32_t v, uint8_t w, uint32_t r[7]) {
      return Native<&::SetPortValReg>(p, v, w, r);
    },
    [](uint32_t i, uint32_t v[2]) { return Native<&::FERROX_ReadMSR>(i, v); },
    [](uint32_t i, const uint32_t v[2]) { return Native<&::FERROX_WriteMSR>(i, v); },
    [](uint64_t p, uint32_t l, void **h) { return Native<&::MapPhysToLin>(p, l, h); },
    [](void *h, uint8_t *l) { return Native<&::UnmapPhysicalMemory>(h, l); },
    [](uint32_t s, uint64_t *h) { return Native<&::AllocatePhysMemory>(s, h); },
    [](uint64_t h) { return Native<&::FreePhysMemory>(h); },
    [](uint64_t h, void *r) { Native<&::SEG32_CALLBACK>(h, r); },
    [](const char *t) { Native<&::OutputDebugStringA>(t); },
    [](uint32_t ms) { Native<&::Sleep>(ms); },
    []() { return Native<&::GetTickCount>(); },
    [](const char *n) { return Native<&::LoadLibraryA>(n); },
    [](void *m, const char *n) { return Native<&::GetProcAddress>(m, n); },
    [](uint32_t l, uint32_t s, uint32_t r[4]) { Native<&::CpuidEx>(l, s, r); },
};

}  // namespace

void SetDriverOverride(const FerroxDriverTable *table) {
  // Stores the pointer alone; release pairs with the acquire in ForwardTarget, so a reader sees
  // the table's contents filled in.
  g_override.store(table, std::memory_order_release);
}

const FerroxDriverTable *NativeDriverTable() { return &kNative; }

const FerroxDriverTable *ForwardTarget() {
  if (t_native != 0) return nullptr;
  return g_override.load(std::memory_order_acquire);
}

}  // namespace sim
