// A stand-in for the host library: its Register records each item's three callbacks in order.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "brellis/item_model.h"

namespace host {

struct RegisteredItem {
  ItemGetInfoCallback getInfo;
  ItemGetItemCallback getItem;
  ItemSetItemCallback setItem;
};

// Everything Register received since the last Clear. Read it while no library is being
// loaded: Register may add to it meanwhile.
const std::vector<RegisteredItem> &Registered();
void Clear();
// What Register hands back to the library (it ignores it).
void SetRegisterResult(int32_t result);
// Called after each Register, with the item just recorded (a cost listing marks where
// each item's load-time work ends); none by default.
void SetOnRegister(std::function<void(const RegisteredItem &)> hook);

}  // namespace host
