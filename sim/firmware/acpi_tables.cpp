/*
 * Builds the ACPI tables as bytes in simulated memory from one configuration, and serves them
 * through the firmware-table service. Edits to names or the root pointer change the configuration
 * and then call Rebuild, which writes everything afresh; a caller using Edit must call Rebuild
 * itself. The Global Lock word is the one piece of state that lives in the tables themselves, so a
 * rebuild carries it over.
 */
#include "sim/firmware/acpi_tables.h"

#include <cstring>
#include <string>

#include "sim/board.h"

namespace sim {
namespace {

constexpr uint32_t kProviderAcpi = 0x41435049;  // 'ACPI' as the service expects it

// Fills the 36-byte header but not its checksum at offset 9, so Checksum must run after the header
// and body are complete.
void WriteHeader(PhysicalMemory &m, uint64_t at, const char *signature, uint32_t length,
                 uint8_t revision) {
  m.WriteBytes(at, signature, 4);
  m.Write32(at + 4, length);
  m.Write8(at + 8, revision);
  m.WriteBytes(at + 10, "KESTA ", 6);
  m.WriteBytes(at + 16, "Q710R-LX", 8);
  m.Write32(at + 24, 1);
  m.WriteBytes(at + 28, "ZORV", 4);
  m.Write32(at + 32, 0x20221017);
}

// Makes the bytes of the range sum to 0 modulo 256. The checksum byte is zeroed first so that its
// old value does not count: if the rest sums to 0x3C, 0xC4 is stored.
void Checksum(PhysicalMemory &m, uint64_t at, uint32_t length, uint32_t checksumOffset) {
  m.Write8(at + checksumOffset, 0);
  uint8_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + m.Read8(at + i));
  m.Write8(at + checksumOffset, static_cast<uint8_t>(0 - sum));
}

}  // namespace

AcpiTables::AcpiTables(Board &board) : board_(board) {
  // Both regions must exist before Rebuild fills them.
  board_.memory.AddRegion(kBiosAreaBase, kBiosAreaSize, "bios-area");
  board_.memory.AddRegion(kTablesBase, kTablesSize, "acpi-tables");
  board_.system.tableProvider = [this](uint32_t provider, uint32_t id, void *buffer,
                                       uint32_t size) {
    return ProvideTable(provider, id, buffer, size);
  };
  Rebuild();
}

void AcpiTables::Rebuild() {
  PhysicalMemory &m = board_.memory;
  m.Fill(kBiosAreaBase, 0, kBiosAreaSize);
  // Read before the fill below wipes the FACS, and written back at the end of it; otherwise
  // changing a name would drop a lock that is held.
  uint32_t lock = GlobalLock();
  m.Fill(kTablesBase, 0, kTablesSize);

  auto writeRootPointer = [&m](uint64_t rsdp, uint32_t rsdt) {
    m.WriteBytes(rsdp, "RSD PTR ", 8);
    m.WriteBytes(rsdp + 9, "KESTA ", 6);
    m.Write8(rsdp + 15, 0);  // revision 0: RSDT only
    m.Write32(rsdp + 16, rsdt);
    Checksum(m, rsdp, 20, 8);
  };
  // Root pointers are written after the BIOS area is cleared, so one switched off in the
  // configuration leaves no trace.
  if (config_.rsdpPresent)
    writeRootPointer(RsdpAddress(), config_.rsdtPointerOverride
                                        ? config_.rsdtPointerOverride
                                        : static_cast<uint32_t>(kRsdt));
  for (const auto &[offset, rsdt] : config_.extraRootPointers)
    writeRootPointer(kBiosAreaBase + offset, rsdt);

  std::vector<uint32_t> entries;
  if (config_.fadtInRsdt) entries.push_back(static_cast<uint32_t>(kFadt));
  for (uint32_t e : config_.extraRsdtEntries) entries.push_back(e);
  uint32_t rsdtLength = 36 + 4 * static_cast<uint32_t>(entries.size());
  WriteHeader(m, kRsdt, "RSDT", config_.rsdtLengthOverride ? config_.rsdtLengthOverride : rsdtLength, 1);
  // Stops where the FADT begins, 0x400 bytes in: index 246 ends exactly at 36 + 984 + 4 = 1024.
  // Longer lists belong in InstallRsdtAt.
  for (size_t i = 0; i < entries.size() && 36 + 4 * i + 4 <= 0x400; ++i)
    m.Write32(kRsdt + 36 + 4 * i, entries[i]);
  Checksum(m, kRsdt, rsdtLength, 9);

  WriteHeader(m, kFadt, "FACP", kFadtLength, 6);
  m.Write32(kFadt + 36, static_cast<uint32_t>(kFacs));
  m.Write32(kFadt + 40, static_cast<uint32_t>(kDsdt));
  m.Write32(kFadt + 48, config_.smiCommandPort);
  m.Write32(kFadt + 56, config_.pm1aEventBlock);
  Checksum(m, kFadt, kFadtLength, 9);

  // The FACS has its own layout without the common header or a checksum, so the lock word can
  // change without invalidating the table.
  m.WriteBytes(kFacs, "FACS", 4);
  m.Write32(kFacs + 4, 64);
  m.Write32(kFacs + 16, lock);

  std::vector<uint8_t> aml = config_.amlPrefix;
  for (const auto &[name, value] : config_.names) {
    aml.push_back(0x08);  // NameOp
    // AML names are exactly four characters: "AB" becomes "AB__", and a longer name is cut.
    for (size_t i = 0; i < 4; ++i) aml.push_back(static_cast<uint8_t>(i < name.size() ? name[i] : '_'));
    aml.push_back(0x0C);  // DWordPrefix
    // Little-endian value. A name takes 10 bytes in all, so one name and no prefix give a DSDT of
    // 46 bytes.
    for (int i = 0; i < 4; ++i) aml.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  dsdtLength_ = 36 + static_cast<uint32_t>(aml.size());
  WriteHeader(m, kDsdt, "DSDT", config_.dsdtLengthOverride ? config_.dsdtLengthOverride : dsdtLength_, 2);
  m.WriteBytes(kDsdt + 36, aml.data(), aml.size());
  Checksum(m, kDsdt, dsdtLength_, 9);
}

void AcpiTables::InstallRsdtAt(uint64_t address, const std::vector<uint32_t> &entries) {
  uint32_t length = 36 + 4 * static_cast<uint32_t>(entries.size());
  // Rounds the region up to whole 4 KiB pages: 300 entries need 1236 bytes and get 0x1000.
  board_.memory.AddRegion(address, (length + 0xFFF) & ~0xFFFu, "rsdt-" + std::to_string(entries.size()));
  WriteHeader(board_.memory, address, "RSDT", length, 1);
  for (size_t i = 0; i < entries.size(); ++i) board_.memory.Write32(address + 36 + 4 * i, entries[i]);
  Checksum(board_.memory, address, length, 9);
  // The root pointer holds 32 bits, so address must lie below 4 GiB. Rebuild then renews the root
  // pointer.
  config_.rsdtPointerOverride = static_cast<uint32_t>(address);
  Rebuild();
}

// A known name keeps its place in the AML and a new one goes last, so the order of definitions is
// stable.
void AcpiTables::SetName(const std::string &name, uint32_t value) {
  for (auto &entry : config_.names)
    if (entry.first == name) {
      entry.second = value;
      Rebuild();
      return;
    }
  config_.names.emplace_back(name, value);
  Rebuild();
}

void AcpiTables::RemoveName(const std::string &name) {
  std::erase_if(config_.names, [&](const auto &e) { return e.first == name; });
  Rebuild();
}

// The libraries change the word through their own mappings with locked instructions, from
// any thread and without the board's lock: the board reads and writes it atomically too.
uint32_t AcpiTables::GlobalLock() const {
  auto *word = reinterpret_cast<uint32_t *>(board_.memory.At(kGlobalLockAddress, 4));
  return word ? __atomic_load_n(word, __ATOMIC_SEQ_CST) : 0;
}

void AcpiTables::SetGlobalLock(uint32_t value) {
  auto *word = reinterpret_cast<uint32_t *>(board_.memory.At(kGlobalLockAddress, 4));
  if (word) __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}

// Returns the table's length even when buffer is null or too small, in which case nothing is
// copied; a caller can ask for the size first. 0 means an unknown provider or table.
uint32_t AcpiTables::ProvideTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size) {
  if (provider != kProviderAcpi) return 0;
  uint64_t at = 0;
  if (id == Signature("FACP")) at = kFadt;
  else if (id == Signature("DSDT")) at = kDsdt;
  else if (id == Signature("FACS")) at = kFacs;
  else if (id == Signature("RSDT")) at = kRsdt;
  if (!at) return 0;
  // Taken from the table in memory, so a length override shows here; one running past the region
  // is refused. For the DSDT at 0x1000 the limit is 0x1F000.
  uint32_t length = board_.memory.Read32(at + 4);
  if (length > kTablesSize - (at - kTablesBase)) return 0;
  if (buffer && size >= length) std::memcpy(buffer, board_.memory.At(at, length), length);
  return length;
}

}  // namespace sim
