// The library entry: process attach runs the item modules.
#include <stdint.h>

#include "framework/item_modules.h"
#include "platform/abi_config.h"

extern "C" {

#if defined(_WIN32)
// The DLL entry point; not exported.
int32_t SYSTEM_CALL DllMain(void *instance, uint32_t reason, void *reserved);
#else
EXPORTED_FROM_DLL int32_t DllMain(void *instance, uint32_t reason, void *reserved);
#endif

int32_t SYSTEM_CALL DllMain(void *, uint32_t reason, void *) {
  if (reason == 1) framework::RunItemModules();
  return 1;
}

}  // extern "C"

#if !defined(_WIN32)
extern "C" const char __ehdr_start[] __attribute__((visibility("hidden")));

namespace {
// dlopen runs this at load, where the Windows loader would call the entry.
__attribute__((constructor)) void AttachAtLoad() {
  DllMain(const_cast<char *>(__ehdr_start), 1, nullptr);
}
}  // namespace
#endif
