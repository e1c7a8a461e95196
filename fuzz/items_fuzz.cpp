// Every registered item's GetInfo, GetItem and SetItem, whatever items the plug-in
// registers: fuzzed value, operation, data size and data block, on firmware variables
// the input has changed before the load (what the constructors read) or between calls,
// with the mailbox's answers, the Global Lock, the processor's and the buses' answers and
// mappings failing where it says.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "framework/item_model.h"
#include "fuzz/support/board_faults.h"
#include "fuzz/support/brellis_session.h"

namespace {

fuzzing::BrellisSession *g_session;

uint32_t DataSize(fuzzing::Script &s) {
  // Around the sizes the data-block items exchange (88-byte lists, 64-byte source lists,
  // the two-byte switch), and anything else.
  const uint32_t sizes[] = {0, 1, 2, 4, 8, 18, 64, 87, 88, s.U8(), s.U16() % 4096u};
  return sizes[s.Pick(std::size(sizes))];
}

uint32_t Value(fuzzing::Script &s) {
  const uint32_t values[] = {0, 1, 2, 3, 0xFFFFFFFF, s.U8(), s.U16(), s.U32()};
  return values[s.Pick(std::size(values))];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_session = new fuzzing::BrellisSession();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::Script s(data, size);
  fuzzing::BrellisSession &session = *g_session;
  fuzzing::FreshBoard();
  session.Begin();
  while (!s.Done()) {
    uint8_t op = s.U8() % 9;
    if (op >= 3 && op <= 7 && !session.Loaded()) session.Load();
    switch (op) {
      case 0:
        fuzzing::ArmFirmwareAnswer(s);
        break;
      case 1:
        fuzzing::ArmBoardFault(s, sim::board());
        break;
      case 2:  // the load, once an input: what was armed before it meets the constructors
        if (!session.Loaded()) session.Load();
        break;
      case 3:
        session.GetInfo(s.U8());
        break;
      case 4: {
        size_t item = s.U8();
        uint32_t value = Value(s), dataSize = DataSize(s);
        session.GetItem(item, value, dataSize, s.Bytes(96));
        break;
      }
      case 5: {
        size_t item = s.U8();
        const uint32_t operations[] = {OPERATION_SAVE, OPERATION_APPLY, 3, 0, s.U32()};
        uint32_t value = Value(s), operation = operations[s.Pick(5)], dataSize = DataSize(s);
        session.SetItem(item, value, operation, dataSize, s.Bytes(96));
        break;
      }
      case 6: {
        const uint32_t reasons[] = {0, 2, 3};  // process detach, thread attach and detach
        session.OtherEntry(reasons[s.Pick(3)]);
        break;
      }
      case 7: {
        uint32_t a = s.U32(), b = s.U32(), c = s.U32(), d = s.U32();
        session.Mains(a, b, c, d);
        break;
      }
      case 8:
        fuzzing::ArmDeviceAnswer(s);
        break;
    }
  }
  // An input that never reached the items still loads the plug-in and reads each one.
  if (!session.Loaded()) {
    session.Load();
    for (size_t i = 0; i < session.ItemCount(); ++i) session.GetItem(i, 0, 0, {});
  }
  session.End();
  fuzzing::DropBoard();
  return 0;
}
