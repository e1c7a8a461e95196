// The library's flash plan as the flash tool shows it (areas, what writes them, which flags skip
// them), and the area-by-area comparison of two flash images that verify and areas print.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "flash/flash_plan.h"

namespace tools {

// One range an update writes, in the order the library writes them.
struct PlanArea {
  std::string name;  // the library plan's: "area 1", "area 6, NVRAM upper half", "record store"
  uint32_t offset, length;
  uint8_t postCode;
  bool compared;           // written only where the image differs from the installed flash
  std::string writtenWhen;  // the flags under which an update writes it
  flash::AreaCondition condition;
  bool WrittenWith(uint32_t flags) const { return flash::AreaWrittenWith(condition, flags); }
};

// From the library's own plan table: areas 1 to 8 (the NVRAM area as its two halves), the
// record block and the record store.
const std::vector<PlanArea> &FlashPlanAreas();
// The NVRAM halves a full update erases ahead of everything else (no POST code).
std::string NvramErasePassText();
// (offset, length) of the flash no update writes, whatever its flags.
std::vector<std::pair<uint32_t, uint32_t>> NeverWrittenRanges();

// What one range holds in two images.
struct AreaComparison {
  std::string name;  // the plan area's, or "not written" for a range no update writes
  uint32_t offset, length;
  bool written;      // an update with the flags writes it
  uint32_t differingBytes = 0;
  uint32_t firstDifference = 0;  // flash offset; meaningful when differingBytes > 0
};

// The written areas for `flags` in plan order (a range two areas share, the record store
// inside the record block, is counted with the one the flags write), then the ranges no such
// update writes, in offset order.
std::vector<AreaComparison> CompareByArea(const uint8_t *image, const uint8_t *installed,
                                          uint32_t flags);
// Whether every written area is equal.
bool WrittenAreasEqual(const std::vector<AreaComparison> &areas);

nlohmann::json AreaJson(const AreaComparison &area);
// "  area 2        0x00D90000..0x00EFFFFF  differs: 16 bytes, the first at 0x00D90100".
std::string AreaLine(const AreaComparison &area);

// The 16 MiB flash as a bar of its areas, each coloured by its state: equal, differs, or never
// written; without comparisons (`areas` empty), the plan's areas against the never-written rest.
// `compared`: the rows hold a comparison of two images.
std::string FlashLayoutSvg(const std::vector<AreaComparison> &areas, bool compared,
                           const std::string &title);

}  // namespace tools
