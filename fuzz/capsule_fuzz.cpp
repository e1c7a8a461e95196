// The capsule a flash tool hands over, through the check and update calls: its header,
// image offset and size, and what the writing phase reads from its image (record store,
// "BSA_" block, firmware volumes), with any caller id and flags, and the firmware's
// answers, mappings and allocations failing where the input says.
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
  fuzzing::RunFlashScript(*g_session, script, fuzzing::PatchTarget::CapsuleImage);
  return 0;
}
