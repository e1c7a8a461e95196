/*
 * Finds the address that the firmware publishes in a DSDT Name object and maps a buffer there. The
 * FADT gives the DSDT's address; its header is mapped first to learn the length, then the whole
 * table is mapped, scanned and released before the buffer is mapped.
 */
#include "flash/dsdt_names.h"

#include "platform/acpi_locator.h"
#include "platform/driver_access.h"
#include "platform/memory_helpers.h"

namespace flash {
namespace {

constexpr uint32_t kFadtDsdtOffset = 40;
constexpr uint8_t kNameOp = 0x08;
constexpr uint32_t kTableHeaderSize = 36;
// NameOp, four name characters, the DWord prefix and the 32-bit value.
constexpr uint32_t kNameObjectSize = 10;

// The value of the first Name object called `name` whose value lies inside the
// table; false when there is none.
bool FindNameValue(const uint8_t *dsdt, uint32_t length, const char (&name)[5], uint32_t &value) {
  if (length < kNameObjectSize) return false;
  // Counts the positions where a whole object still fits: a table of 36 bytes has 27, and an
  // object at the last one, 26, ends on byte 35.
  const uint32_t starts = length - kNameObjectSize + 1;
  // Relies on FindByte returning the given length when nothing matches: i + 1 + (starts - i - 1)
  // equals starts and ends the loop.
  for (uint32_t i = platform::FindByte(dsdt, starts, kNameOp); i < starts;
       i += 1 + platform::FindByte(dsdt + i + 1, starts - i - 1, kNameOp)) {
    if (platform::MemCompare(dsdt + i + 1, name, 4) != 0) continue;
    value = platform::LoadLe32(dsdt + i + 6);
    return true;
  }
  return false;
}

}  // namespace

NamedTable MapNamedTable(const char (&name)[5], uint32_t size, PhysBuffer &table) {
  uint32_t dsdtAddress;
  if (!platform::ReadFadtWord(kFadtDsdtOffset, &dsdtAddress)) return NamedTable::Absent;

  void *headerHandle;
  uint8_t *header = platform::MapPhysical(dsdtAddress, kTableHeaderSize, &headerHandle);
  if (header == nullptr) return NamedTable::Failed;
  uint32_t length = platform::LoadLe32(header + 4);
  platform::UnmapPhysical(headerHandle, header);
  // A table too short for one object counts as lacking the name, not as a failure.
  if (length < kNameObjectSize) return NamedTable::Absent;

  void *dsdtHandle;
  uint8_t *dsdt = platform::MapPhysical(dsdtAddress, length, &dsdtHandle);
  if (dsdt == nullptr) return NamedTable::Failed;
  uint32_t value = 0;
  bool found = FindNameValue(dsdt, length, name, value);
  platform::UnmapPhysical(dsdtHandle, dsdt);
  if (!found) return NamedTable::Absent;

  UseFirmwareBuffer(table, value, size);
  return MapBuffer(table) ? NamedTable::Found : NamedTable::Failed;
}

}  // namespace flash
