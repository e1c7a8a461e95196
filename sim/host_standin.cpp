/*
 * Records what a library passes to Register and lets tests choose the result and observe each
 * call. The mutex guards the list and the hook; the result is atomic and needs no lock.
 */
#include "sim/host_standin.h"

#include <atomic>
#include <mutex>

#include "framework/host_register.h"

namespace host {
namespace {

std::mutex g_mutex;
std::vector<RegisteredItem> g_items;
std::atomic<int32_t> g_result = 1;
std::function<void(const RegisteredItem &)> g_onRegister;

}  // namespace

const std::vector<RegisteredItem> &Registered() { return g_items; }

void Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_items.clear();
}

void SetRegisterResult(int32_t result) { g_result = result; }

void SetOnRegister(std::function<void(const RegisteredItem &)> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_onRegister = std::move(hook);
}

}  // namespace host

// The hook runs with the mutex held, so it must not call Clear or SetOnRegister, which would lock
// it again. It may call SetRegisterResult, and that already affects this call, because the result
// is read last.
extern "C" int32_t NARVIL_CALL Register(ItemGetInfoCallback getInfo, ItemGetItemCallback getItem,
                                        ItemSetItemCallback setItem) {
  std::lock_guard<std::mutex> lock(host::g_mutex);
  host::g_items.push_back(host::RegisteredItem{getInfo, getItem, setItem});
  if (host::g_onRegister) host::g_onRegister(host::g_items.back());
  return host::g_result;
}
