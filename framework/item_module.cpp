#include "framework/item_module.h"

#include "framework/host_register.h"
#include "framework/item_arena.h"
#include "platform/debug_trace.h"

namespace framework {

void RunRegistrationStep(const StepEntry &entry, C_ITEM *&slot, const ItemCallbacks &callbacks) {
  ItemDescriptor descriptor = entry.descriptor;
  platform::DebugTrace("to initialize item %08X\n", entry.descriptor.id);
  void *memory = ArenaRequest(entry.objectSize);
  if (memory == nullptr) {
    // Without an object there is nothing to describe or register.
    slot = nullptr;
    platform::DebugTrace("no item memory for item %08X\n", entry.descriptor.id);
    return;
  }
  slot = entry.construct(memory, &descriptor);
  slot->GetInfo(&descriptor);
  if (descriptor.flags & ITEM_FLAG_INTERNAL) {
    platform::DebugTrace("register internal item %08X\n", entry.descriptor.id);
    return;
  }
  platform::DebugTrace("register item %08X\n", entry.descriptor.id);
  Register(callbacks.getInfo, callbacks.getItem, callbacks.setItem);
}

void RunObjectStep(const StepEntry &entry, C_ITEM *&slot) {
  ItemDescriptor descriptor = entry.descriptor;
  void *memory = ArenaRequest(entry.objectSize);
  slot = memory == nullptr ? nullptr : entry.construct(memory, &descriptor);
}

}  // namespace framework
