#include "fuzz/support/item_script.h"

#include <cstdint>
#include <iterator>

#include "framework/item_model.h"
#include "fuzz/support/board_faults.h"

namespace fuzzing {
namespace {

uint32_t DataSize(Script &s) {
  // Around the sizes the data-block items exchange (88-byte lists, 64-byte source lists,
  // the two-byte switch), and anything else.
  const uint32_t sizes[] = {0, 1, 2, 4, 8, 18, 64, 87, 88, s.U8(), s.U16() % 4096u};
  return sizes[s.Pick(std::size(sizes))];
}

uint32_t Value(Script &s) {
  const uint32_t values[] = {0, 1, 2, 3, 0xFFFFFFFF, s.U8(), s.U16(), s.U32()};
  return values[s.Pick(std::size(values))];
}

}  // namespace

void ItemScript::Step(Script &s, size_t step) {
  if (step >= 3 && step <= 7 && !session_.Loaded()) session_.Load();
  switch (step) {
    case 0:
      ArmFirmwareAnswer(s);
      break;
    case 1:
      ArmBoardFault(s, sim::board());
      break;
    case 2:  // the load, once an input: what was armed before it meets the constructors
      if (!session_.Loaded()) session_.Load();
      break;
    case 3:
      session_.GetInfo(s.U8());
      break;
    case 4: {
      size_t item = s.U8();
      uint32_t value = Value(s), dataSize = DataSize(s);
      session_.GetItem(item, value, dataSize, s.Bytes(96));
      break;
    }
    case 5: {
      size_t item = s.U8();
      const uint32_t operations[] = {OPERATION_SAVE, OPERATION_APPLY, 3, 0, s.U32()};
      uint32_t value = Value(s), operation = operations[s.Pick(5)], dataSize = DataSize(s);
      session_.SetItem(item, value, operation, dataSize, s.Bytes(96));
      break;
    }
    case 6: {
      const uint32_t reasons[] = {0, 2, 3};  // process detach, thread attach and detach
      session_.OtherEntry(reasons[s.Pick(3)]);
      break;
    }
    case 7: {
      uint32_t a = s.U32(), b = s.U32(), c = s.U32(), d = s.U32();
      session_.Mains(a, b, c, d);
      break;
    }
    case 8:
      ArmDeviceAnswer(s);
      break;
  }
}

void ItemScript::Finish() {
  if (session_.Loaded()) return;
  session_.Load();
  for (size_t i = 0; i < session_.ItemCount(); ++i) session_.GetItem(i, 0, 0, {});
}

}  // namespace fuzzing
