// Item modules as chains of steps built from constant step tables; callbacks bound per slot.
#pragma once
#include <stdint.h>

#include <new>

#include "framework/item.h"

namespace framework {

// A step does its work and hands back the next step (none at the end).
struct Step;
using StepFunction = Step (*)();
struct Step {
  StepFunction run;
};

using ConstructFunction = C_ITEM *(*)(void *memory, const ItemDescriptor *descriptor);

enum class StepKind : uint8_t { Registration, Object };

// One row of a module's table: the descriptor words and how to build the object.
struct StepEntry {
  StepKind kind;
  ItemDescriptor descriptor;  // an object step uses only the id
  uint32_t objectSize;
  ConstructFunction construct;
};

// Builds class T in the arena memory, passing the constructor arguments of its row.
template <class T, auto... Arguments>
C_ITEM *Construct(void *memory, const ItemDescriptor *descriptor) {
  return new (memory) T(descriptor, Arguments...);
}

template <class T, auto... Arguments>
constexpr StepEntry Item(ItemDescriptor descriptor) {
  return StepEntry{StepKind::Registration, descriptor, sizeof(T), &Construct<T, Arguments...>};
}

template <class T, auto... Arguments>
constexpr StepEntry SupportObject(uint32_t id) {
  return StepEntry{StepKind::Object, ItemDescriptor{id, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0},
                   sizeof(T), &Construct<T, Arguments...>};
}

struct ItemCallbacks {
  ItemGetInfoCallback getInfo;
  ItemGetItemCallback getItem;
  ItemSetItemCallback setItem;
};

void RunRegistrationStep(const StepEntry &entry, C_ITEM *&slot, const ItemCallbacks &callbacks);
void RunObjectStep(const StepEntry &entry, C_ITEM *&slot);

// The host's Register carries no item handle, so every item gets callbacks of
// its own, each compiled against the item's slot.
template <auto &Slots, uint32_t Index>
void BRELLIS_CALLBACK GetInfoCallback(ItemDescriptor *descriptor) {
  Slots[Index]->GetInfo(descriptor);
}

template <auto &Slots, uint32_t Index>
ItemStatus *BRELLIS_CALLBACK GetItemCallback(ItemStatus *status) {
  status->result = RESULT_NO_ANSWER;
  Slots[Index]->GetItem(status);
  return status;
}

template <auto &Slots, uint32_t Index>
ItemStatus *BRELLIS_CALLBACK SetItemCallback(ItemStatus *status) {
  status->result = RESULT_NO_ANSWER;
  Slots[Index]->SetItem(status);
  return status;
}

template <class T, uint32_t N>
constexpr uint32_t CountOf(const T (&)[N]) {
  return N;
}

// Step Index of a module whose rows are Table and whose item slots are Slots
// (one slot per row, registered or not).
template <auto &Table, auto &Slots, uint32_t Index>
Step ModuleStep() {
  static_assert(CountOf(Table) == CountOf(Slots), "one slot per step");
  const StepEntry &entry = Table[Index];
  if (entry.kind == StepKind::Registration) {
    static constexpr ItemCallbacks callbacks{&GetInfoCallback<Slots, Index>,
                                             &GetItemCallback<Slots, Index>,
                                             &SetItemCallback<Slots, Index>};
    RunRegistrationStep(entry, Slots[Index], callbacks);
  } else {
    RunObjectStep(entry, Slots[Index]);
  }
  if constexpr (Index + 1 < CountOf(Table)) {
    return Step{&ModuleStep<Table, Slots, Index + 1>};
  } else {
    return Step{nullptr};
  }
}

template <auto &Table, auto &Slots>
Step FirstModuleStep() {
  return ModuleStep<Table, Slots, 0>();
}

}  // namespace framework
