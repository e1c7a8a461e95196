#include "platform/acpi_locator.h"

#include "platform/driver_access.h"
#include "platform/memory_helpers.h"
#include "platform/system_services.h"

namespace platform {

uint8_t g_fadtBuffer[kFadtBufferSize];

namespace {

constexpr uint64_t kBiosAreaBase = 0xE0000;
constexpr uint32_t kBiosAreaSize = 0x20000;
constexpr uint32_t kHeaderSize = 36;
constexpr uint32_t kMaxRsdtEntries = 256;
constexpr uint32_t kRsdtMapLength = kHeaderSize + 4 * kMaxRsdtEntries;  // 1060
constexpr uint32_t kProviderAcpi = 0x41435049;

uint32_t g_rsdtAddress = 0;
uint16_t g_pm1aEventBlock = 0;

const uint16_t kRootPointerPattern[] = {'R', 'S', 'D', ' ', 'P', 'T', 'R', 0};

// Scans the BIOS area for the root pointer once; keeps the RSDT address it names.
bool FindRsdt() {
  if (g_rsdtAddress != 0) return true;
  void *handle;
  uint8_t *area = MapPhysical(kBiosAreaBase, kBiosAreaSize, &handle);
  if (area == nullptr) return false;
  int32_t match = SearchPattern16(area, kBiosAreaSize, kRootPointerPattern);
  // The RSDT address must lie inside the area too.
  if (match >= 0 && static_cast<uint32_t>(match) + 20 <= kBiosAreaSize)
    g_rsdtAddress = LoadLe32(area + match + 16);
  UnmapPhysical(handle, area);
  return g_rsdtAddress != 0;
}

bool HeaderHasSignature(uint32_t address, uint32_t signature) {
  void *handle;
  uint8_t *header = MapPhysical(address, kHeaderSize, &handle);
  if (header == nullptr) return false;
  bool match = LoadLe32(header) == signature;
  UnmapPhysical(handle, header);
  return match;
}

}  // namespace

int32_t SearchPattern16(const uint8_t *data, uint32_t length, const uint16_t *pattern) {
  return FindLowBytes(data, length, pattern, WideStrLength(pattern));
}

uint32_t FindAcpiTable(uint32_t signature) {
  if (!FindRsdt()) return 0;
  void *rsdtHandle;
  uint8_t *rsdt = MapPhysical(g_rsdtAddress, kRsdtMapLength, &rsdtHandle);
  if (rsdt == nullptr) return 0;
  uint32_t length = LoadLe32(rsdt + 4);
  uint32_t count = length < kHeaderSize ? 0 : (length - kHeaderSize) / 4;
  if (count > kMaxRsdtEntries) count = kMaxRsdtEntries;

  uint32_t result = 0;
  for (uint32_t i = 0; i < count && result == 0; ++i) {
    uint32_t entry = LoadLe32(rsdt + kHeaderSize + 4 * i);
    void *handle;
    uint8_t *header = MapPhysical(entry, kHeaderSize, &handle);
    if (header == nullptr) break;  // the walk ends with nothing found
    if (LoadLe32(header) == signature) result = entry;
    UnmapPhysical(handle, header);
  }

  // A FADT missing from the RSDT is recognised by the DSDT it points to. This second walk
  // runs whenever the first found nothing, also when the first ended at an unmappable entry.
  if (result == 0 && signature == kSignatureFacp) {
    for (uint32_t i = 0; i < count && result == 0; ++i) {
      uint32_t entry = LoadLe32(rsdt + kHeaderSize + 4 * i);
      void *handle;
      uint8_t *table = MapPhysical(entry, 44, &handle);
      if (table == nullptr) break;
      if (HeaderHasSignature(LoadLe32(table + 40), kSignatureDsdt)) result = entry;
      UnmapPhysical(handle, table);
    }
  }

  UnmapPhysical(rsdtHandle, rsdt);
  return result;
}

int CopyAcpiTable(uint32_t signature, void *buffer, uint32_t size) {
  void *kernel32 = LoadLibraryA("kernel32.dll");
  if (kernel32 == nullptr) return 0;
  auto service = reinterpret_cast<GetSystemFirmwareTableFn>(
      GetProcAddress(kernel32, "GetSystemFirmwareTable"));
  if (service != nullptr) {
    uint32_t copied = service(kProviderAcpi, signature, buffer, size);
    return copied >= 1 && copied <= size ? 1 : 0;
  }
  uint32_t address = FindAcpiTable(signature);
  if (address == 0) return 0;
  void *handle;
  uint8_t *table = MapPhysical(address, size, &handle);
  if (table == nullptr) return 0;
  uint32_t length = size >= 8 ? LoadLe32(table + 4) : size;
  MemCopy(buffer, table, length < size ? length : size);
  UnmapPhysical(handle, table);
  return 1;
}

uint16_t GetPm1aEventBlock() {
  if (g_pm1aEventBlock != 0) return g_pm1aEventBlock;
  if (CopyAcpiTable(kSignatureFacp, g_fadtBuffer, kFadtBufferSize))
    g_pm1aEventBlock = static_cast<uint16_t>(LoadLe32(g_fadtBuffer + 56));
  return g_pm1aEventBlock;
}

}  // namespace platform
