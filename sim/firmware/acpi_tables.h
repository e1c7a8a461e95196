// The firmware's ACPI tables in simulated memory: root pointer, RSDT, FADT, FACS, DSDT with AML names.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Board;

class AcpiTables {
 public:
  static constexpr uint64_t kBiosAreaBase = 0xE0000;
  static constexpr uint64_t kBiosAreaSize = 0x20000;
  static constexpr uint64_t kTablesBase = 0x7FF00000;  // reserved RAM holding the tables
  static constexpr uint64_t kTablesSize = 0x20000;
  static constexpr uint64_t kRsdt = kTablesBase;
  static constexpr uint64_t kFadt = kTablesBase + 0x400;
  static constexpr uint64_t kFacs = kTablesBase + 0x800;  // 64-byte aligned
  static constexpr uint64_t kDsdt = kTablesBase + 0x1000;
  static constexpr uint32_t kFadtLength = 276;

  struct Config {
    uint32_t rsdpOffset = 0x10007;      // within the BIOS area; deliberately not 16-aligned
    bool rsdpPresent = true;
    uint32_t rsdtPointerOverride = 0;   // nonzero: the RSDT address written into the root pointer
    // Further root pointers (offset within the BIOS area, RSDT address they name).
    std::vector<std::pair<uint32_t, uint32_t>> extraRootPointers;
    bool fadtInRsdt = true;             // false: the FADT is reachable only through its DSDT field
    std::vector<uint32_t> extraRsdtEntries;  // after the FADT entry
    uint32_t rsdtLengthOverride = 0;   // nonzero: written as the RSDT length (for count tests)
    uint16_t smiCommandPort = 0xB2;
    uint16_t pm1aEventBlock = 0x1800;
    // AML Name objects in the DSDT, in order: Name (NAME, DWord value).
    std::vector<std::pair<std::string, uint32_t>> names;
    // Raw AML placed before the names (a use of a name ahead of its definition, say).
    std::vector<uint8_t> amlPrefix;
    uint32_t dsdtLengthOverride = 0;   // nonzero: written as the DSDT length
  };

  // Adds the BIOS area and table regions, writes the tables and answers the
  // firmware-table service from them.
  explicit AcpiTables(Board &board);

  Config &Edit() { return config_; }
  const Config &Current() const { return config_; }
  // Writes every table again from the configuration.
  void Rebuild();
  // An RSDT of its own, in a new region at address, listing these entries (as many as
  // wanted: the default RSDT has room for few); the root pointer names it from now on.
  void InstallRsdtAt(uint64_t address, const std::vector<uint32_t> &entries);
  // Adds or replaces one DSDT name and rebuilds; Remove drops it.
  void SetName(const std::string &name, uint32_t value);
  void RemoveName(const std::string &name);

  uint64_t RsdpAddress() const { return kBiosAreaBase + config_.rsdpOffset; }
  uint32_t DsdtLength() const { return dsdtLength_; }
  // The Global Lock word in the FACS.
  uint32_t GlobalLock() const;
  void SetGlobalLock(uint32_t value);
  static constexpr uint64_t kGlobalLockAddress = kFacs + 16;

 private:
  uint32_t ProvideTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size);
  Board &board_;
  Config config_;
  uint32_t dsdtLength_ = 0;
};

// Signatures as the libraries pass them: the four characters in memory order.
constexpr uint32_t Signature(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

}  // namespace sim
