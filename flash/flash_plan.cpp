#include "flash/flash_plan.h"

namespace flash {

// Rows in the order they are written: parts ({offset, length, POST code, part name}, in their
// order), part count, written when, compared with the installed flash, NVRAM, name.
const CountedArea kCountedAreas[kCountedAreaCount] = {
    {{{0xF00000, 0x100000, 0xF1, nullptr}, {}}, 1, AreaCondition::FullUpdate, true, false, "area 1"},
    {{{0xD90000, 0x170000, 0xF2, nullptr}, {}}, 1, AreaCondition::FullUpdate, true, false, "area 2"},
    {{{0xCD0000, 0x0C0000, 0xF3, nullptr}, {}}, 1, AreaCondition::FullUpdate, true, false, "area 3"},
    {{{0x590000, 0x100000, 0xF4, nullptr}, {}}, 1, AreaCondition::FullUpdate, true, false, "area 4"},
    {{{0xCC0000, 0x010000, 0xF5, nullptr}, {}}, 1, AreaCondition::FullUpdate, true, false, "area 5"},
    {{{0x530000, 0x030000, 0xF6, "NVRAM upper half"}, {0x500000, 0x030000, 0xF7, "NVRAM lower half"}},
     2,
     AreaCondition::FullUpdateOrClearNvram,
     false,
     true,
     "area 6"},
    {{{0x690000, 0x040000, 0xF9, "\"BSA_\" area"}, {}},
     1,
     AreaCondition::FullUpdateOrReplaceBsa,
     true,
     false,
     "area 7"},
    {{{0x6D0000, 0x5F0000, 0xF8, nullptr}, {}}, 1, AreaCondition::FullUpdate, true, false, "area 8"},
};

const FlashRange kNvramErase[2] = {{0x500000, 0x030000, 0, nullptr}, {0x530000, 0x030000, 0, nullptr}};
const FlashRange kRecordBlock = {0x560000, 0x010000, 0xFA, "record block"};
const FlashRange kRecordStore = {0x564000, 0x004000, 0xFE, "record store"};
const FlashRange kBsaArea = {0x690000, 0x040000, 0, nullptr};

}  // namespace flash
