// Finds a buffer table that the firmware names in its DSDT (Name (XXXX, DWord)) and maps it.
#pragma once
#include <stdint.h>

#include "flash/phys_buffer.h"

namespace flash {

enum class NamedTable {
  Found,    // mapped into `table`
  Absent,   // no FADT, or the DSDT has no such object: not an error
  Failed,   // a mapping failed on the way
};

// name: the four characters of the object. Maps `size` bytes at the object's value.
NamedTable MapNamedTable(const char (&name)[5], uint32_t size, PhysBuffer &table);

}  // namespace flash
