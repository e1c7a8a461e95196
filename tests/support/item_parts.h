// What the tests that build the plug-in's item classes directly hand them: a plain
// descriptor, as a module's table row would, and a status a host has not had answered yet.
#pragma once
#include <cstdint>

#include "brellis/item_model.h"

namespace support {

inline ItemDescriptor PlainDescriptor(uint32_t id, uint32_t defaultValue = 0) {
  return ItemDescriptor{id, "test", 0, defaultValue, 0, 0, 0, nullptr, 0, 0};
}

inline ItemStatus UnansweredStatus(uint32_t value = 0, uint32_t operation = 0) {
  ItemStatus s{};
  s.result = RESULT_NO_ANSWER;
  s.value = value;
  s.operation = operation;
  return s;
}

}  // namespace support
