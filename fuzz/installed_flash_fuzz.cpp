// The firmware installed in the flash as the library finds it: the identity block (where
// it lies, its version, model, customer and project), the firmware volumes, the "BSA_"
// block and record store that are carried over, through check, update and read-back.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/flash_session.h"

namespace {
fuzzing::FlashSession *g_session;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_session = new fuzzing::FlashSession();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::Script script(data, size);
  fuzzing::RunFlashScript(*g_session, script, fuzzing::PatchTarget::InstalledFlash);
  return 0;
}
