// Every registered item's GetInfo, GetItem and SetItem, whatever items the plug-in
// registers: fuzzed value, operation, data size and data block, on firmware variables
// the input has changed before the load (what the constructors read) or between calls,
// with the mailbox's answers, the Global Lock, the processor's and the buses' answers and
// mappings failing where it says.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/board_faults.h"
#include "fuzz/support/brellis_session.h"
#include "fuzz/support/item_script.h"

namespace {
fuzzing::BrellisSession *g_session;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_session = new fuzzing::BrellisSession();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::Script s(data, size);
  fuzzing::FreshBoard();
  g_session->Begin();
  fuzzing::ItemScript items(*g_session);
  while (!s.Done()) items.Step(s, s.U8() % fuzzing::ItemScript::kSteps);
  items.Finish();
  g_session->End();
  fuzzing::DropBoard();
  return 0;
}
