#include "flash/flash_plan.h"

namespace flash {

// Rows in the order they are written: parts ({offset, length, POST code}, in their order),
// part count, written when, compared with the installed flash, NVRAM, name.
const CountedArea kCountedAreas[kCountedAreaCount] = {
    {{{0xF00000, 0x100000, 0xF1}, {}}, 1, AreaCondition::FullUpdate, true, false, "counted area 1"},
    {{{0xD90000, 0x170000, 0xF2}, {}}, 1, AreaCondition::FullUpdate, true, false, "counted area 2"},
    {{{0xCD0000, 0x0C0000, 0xF3}, {}}, 1, AreaCondition::FullUpdate, true, false, "counted area 3"},
    {{{0x590000, 0x100000, 0xF4}, {}}, 1, AreaCondition::FullUpdate, true, false, "counted area 4"},
    {{{0xCC0000, 0x010000, 0xF5}, {}}, 1, AreaCondition::FullUpdate, true, false, "counted area 5"},
    {{{0x530000, 0x030000, 0xF6}, {0x500000, 0x030000, 0xF7}},
     2,
     AreaCondition::FullUpdateOrClearNvram,
     false,
     true,
     "NVRAM, upper half then lower half"},
    {{{0x690000, 0x040000, 0xF9}, {}},
     1,
     AreaCondition::FullUpdateOrReplaceBsa,
     true,
     false,
     "\"BSA_\" area"},
    {{{0x6D0000, 0x5F0000, 0xF8}, {}}, 1, AreaCondition::FullUpdate, true, false, "counted area 8"},
};

const FlashRange kNvramErase[2] = {{0x500000, 0x030000, 0}, {0x530000, 0x030000, 0}};
const FlashRange kRecordBlock = {0x560000, 0x010000, 0xFA};
const FlashRange kRecordStore = {0x564000, 0x004000, 0xFE};
const FlashRange kBsaArea = {0x690000, 0x040000, 0};

}  // namespace flash
