// The blocks the data-block items (kind 0x0D) exchange through dataSize and dataBuffer:
// sizes and layouts a host needs before its first call, kept as data for the catalogue.
#pragma once
#include <cstdint>

namespace tools {

struct ItemBlock {
  uint32_t id;
  uint32_t getCapacity;   // bytes GetItem needs in dataBuffer; 0 when GetItem passes no block
  bool fixedSize;         // GetItem places exactly getCapacity bytes, and refuses fewer
  const char *getLayout;  // what GetItem reads and places
  const char *setLayout;  // what SetItem takes
};

// The item's row, or null when it has none.
const ItemBlock *BlockOf(uint32_t id);

}  // namespace tools
