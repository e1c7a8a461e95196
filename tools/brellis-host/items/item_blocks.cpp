/*
 * Answers, for an item id, what its data block looks like when read and when set, from a fixed
 * table searched row by row. Rows with the same layout point at the same pair of texts, so an edit
 * to one text changes the answer for each of those ids.
 */
#include "tools/brellis-host/items/item_blocks.h"

namespace tools {
namespace {

// The size follows from the layout: 3 sub-items x 7 words + 1 end word = 22 words, x 4 bytes = 88.
// For the negative minimum, 0x01000000 - 0x00FFFC19 = 999, so a value of 1009 stands for -999 +
// 1009 = 10 mV.
constexpr const char *kSubItemList =
    "88 bytes, 22 32-bit words: three sub-items of seven words each (subId: 0 offset, 1 target, "
    "2 mode; value; flags 0x08000000; defaultValue; minimum; step 1; count), then the end word "
    "0xFFFFFFFF. A sub-item's value p stands for minimum + p mV; a minimum of 0x00FFFC19 is "
    "-999, 24-bit two's complement. dataSize becomes 88. A smaller buffer: "
    "RESULT_BUFFER_TOO_SMALL, nothing written, dataSize left as the host set it";
// One pair with its end word takes 8 + 4 = 12 bytes.
constexpr const char *kSubItemUpdate =
    "pairs of 32-bit words (subId, value), ended by a subId of 0xFFFFFFFF; only whole pairs "
    "inside dataSize count, a sub-item no pair names keeps its setting; applied at once, "
    "whatever the operation";

// Sizes stand both as numbers and inside the texts, so change them together. In the source list 64
// bytes hold 15 ids and the end word; three sources report a dataSize of 12 yet need a 16-byte
// buffer.
constexpr ItemBlock kBlocks[] = {
    {0x030D0012, 88, true, kSubItemList, kSubItemUpdate},
    {0x030D0022, 88, true, kSubItemList, kSubItemUpdate},
    {0x030D0026, 88, true, kSubItemList, kSubItemUpdate},
    {0x030D0028, 88, true, kSubItemList, kSubItemUpdate},
    {0x040D007D, 0, false,
     "no block: value is the chassis fan's drive (1 PWM, 0 DC); dataSize and dataBuffer are not "
     "read",
     "2 bytes: byte 0 the switch (1 on, 0 off), byte 1 the drive (1 PWM, 0 DC); dataSize below "
     "2 or no buffer: RESULT_FAILED. SetItem sets dataSize to 18 whatever it was"},
    {0x040D002B, 64, false,
     "value on entry: the fan id (0-15). Up to 16 32-bit words: the fan's source item ids, then "
     "0xFFFFFFFF; dataSize becomes 4 x the number of sources, the end word not counted (0 for an "
     "empty list, which still places the end word). A fan id above 15 places the end word alone, "
     "dataSize 4. A buffer that cannot hold the list with its end word: "
     "RESULT_BUFFER_TOO_SMALL, nothing written",
     "32-bit words: the fan id (1-15, low byte), its source item ids (up to 15 kept, up to 3 "
     "programmed), then 0xFFFFFFFF or the end of dataSize; fewer than two words, or a fan id 0 "
     "or above 15: RESULT_DONE and nothing changes. The lists live in the library until unload"},
};

}  // namespace

// The result points into the static table: it stays valid for the whole run and is not the
// caller's to free.
const ItemBlock *BlockOf(uint32_t id) {
  // Iterating by reference matters, since the address of a copied row would dangle after the
  // return. The first match wins, so ids must stay unique, but row order is free.
  for (const ItemBlock &row : kBlocks)
    if (row.id == id) return &row;
  // An id without a row is an ordinary case, so callers must test for null.
  return nullptr;
}

}  // namespace tools
