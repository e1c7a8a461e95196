#include "platform/acpi_locator.h"

#include "platform/device_lock.h"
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

constexpr uint32_t kFadtPm1aEventBlockOffset = 56;

// Kept for the life of the library; host threads read and fill them without ordering.
uint32_t g_rsdtAddress = 0;
uint16_t g_pm1aEventBlock = 0;
// A copy into the FADT buffer and the reads from it are one step (a leaf lock: nothing
// else is taken while it is held).
DeviceLock g_fadtBufferLock;

const uint16_t kRootPointerPattern[] = {'R', 'S', 'D', ' ', 'P', 'T', 'R', 0};

// Scans the BIOS area for the root pointer once; keeps the RSDT address it names.
// The address, or 0 when there is none.
uint32_t FindRsdt() {
  uint32_t known = LoadRelaxed(g_rsdtAddress);
  if (known != 0) return known;
  void *handle;
  uint8_t *area = MapPhysical(kBiosAreaBase, kBiosAreaSize, &handle);
  if (area == nullptr) return 0;
  int32_t match = SearchPattern16(area, kBiosAreaSize, kRootPointerPattern);
  uint32_t found = 0;
  // The RSDT address must lie inside the area too.
  if (match >= 0 && static_cast<uint32_t>(match) + 20 <= kBiosAreaSize) {
    found = LoadLe32(area + match + 16);
    StoreRelaxed(g_rsdtAddress, found);
  }
  UnmapPhysical(handle, area);
  return found;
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
  uint32_t rsdtAddress = FindRsdt();
  if (rsdtAddress == 0) return 0;
  void *rsdtHandle;
  uint8_t *rsdt = MapPhysical(rsdtAddress, kRsdtMapLength, &rsdtHandle);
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
  uint16_t known = LoadRelaxed(g_pm1aEventBlock);
  if (known != 0) return known;
  uint32_t word;
  if (!ReadFadtWord(kFadtPm1aEventBlockOffset, &word)) return 0;
  uint16_t port = static_cast<uint16_t>(word);
  StoreRelaxed(g_pm1aEventBlock, port);
  return port;
}

int ReadFadtWord(uint32_t offset, uint32_t *word) {
  if (offset > kFadtBufferSize - 4) return 0;
  DeviceLockGuard guard(g_fadtBufferLock);
  if (!CopyAcpiTable(kSignatureFacp, g_fadtBuffer, kFadtBufferSize)) return 0;
  *word = LoadLe32(g_fadtBuffer + offset);
  return 1;
}

}  // namespace platform
