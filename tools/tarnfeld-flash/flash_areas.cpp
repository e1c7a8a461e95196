#include "tools/tarnfeld-flash/flash_areas.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "flash/flash_plan.h"
#include "tarnfeld/flash_library.h"
#include "tools/shared/json_output.h"

namespace tools {
namespace {

constexpr uint32_t kFlashSize = TELM_FLASH_SIZE;

// When an update writes a range, in the words of the plan.
const char *WrittenWhen(flash::AreaCondition condition) {
  switch (condition) {
    case flash::AreaCondition::FullUpdate: return "full update (UPDATE_FLAG_PARTIAL skips it)";
    case flash::AreaCondition::FullUpdateOrClearNvram:
      return "full update, or UPDATE_FLAG_CLEAR_NVRAM";
    case flash::AreaCondition::FullUpdateOrReplaceBsa:
      return "full update, or UPDATE_FLAG_REPLACE_BSA; the installed \"BSA_\" block is carried "
             "over unless UPDATE_FLAG_REPLACE_BSA";
    case flash::AreaCondition::RecordBlock: return "UPDATE_FLAG_REPLACE_RECORD_BLOCK";
    case flash::AreaCondition::RecordStore:
      return "merged with the installed store, unless UPDATE_FLAG_REPLACE_RECORD_BLOCK";
  }
  return "";
}

PlanArea Row(const char *areaName, const flash::FlashRange &part, flash::AreaCondition condition,
             bool compared) {
  std::string name = areaName;
  if (part.name && name != part.name) name += std::string(", ") + part.name;
  return {name, part.offset, part.length, part.postCode, compared, WrittenWhen(condition),
          condition};
}

std::vector<PlanArea> BuildPlan() {
  std::vector<PlanArea> plan;
  for (const flash::CountedArea &area : flash::kCountedAreas)
    for (uint32_t i = 0; i < area.partCount; ++i)
      plan.push_back(Row(area.name, area.parts[i], area.condition, area.compared));
  plan.push_back(Row(flash::kRecordBlock.name, flash::kRecordBlock,
                     flash::AreaCondition::RecordBlock, false));
  plan.push_back(Row(flash::kRecordStore.name, flash::kRecordStore,
                     flash::AreaCondition::RecordStore, false));
  return plan;
}

void CountDifferences(const uint8_t *image, const uint8_t *installed, AreaComparison &area) {
  for (uint32_t i = area.offset; i < area.offset + area.length; ++i) {
    if (image[i] == installed[i]) continue;
    if (area.differingBytes++ == 0) area.firstDifference = i;
  }
}

const char *kEqualColour = "#4caf50", *kDiffersColour = "#e53935", *kUnwrittenColour = "#bdbdbd",
           *kPlanColour = "#42a5f5";

}  // namespace

const std::vector<PlanArea> &FlashPlanAreas() {
  static const std::vector<PlanArea> plan = BuildPlan();
  return plan;
}

std::string NvramErasePassText() {
  char text[160];
  std::snprintf(text, sizeof text,
                "full update: the NVRAM halves 0x%08X and 0x%08X (0x%X bytes each) are erased "
                "first, unless UPDATE_FLAG_CHANGED_BLOCKS_ONLY",
                flash::kNvramErase[0].offset, flash::kNvramErase[1].offset,
                flash::kNvramErase[0].length);
  return text;
}

std::vector<std::pair<uint32_t, uint32_t>> NeverWrittenRanges() {
  std::vector<std::pair<uint32_t, uint32_t>> areas;
  for (const PlanArea &a : FlashPlanAreas()) areas.emplace_back(a.offset, a.length);
  std::sort(areas.begin(), areas.end());
  std::vector<std::pair<uint32_t, uint32_t>> gaps;
  uint32_t next = 0;
  for (const auto &[offset, length] : areas) {
    if (offset > next) gaps.emplace_back(next, offset - next);
    next = std::max(next, offset + length);
  }
  if (next < kFlashSize) gaps.emplace_back(next, kFlashSize - next);
  return gaps;
}

std::vector<AreaComparison> CompareByArea(const uint8_t *image, const uint8_t *installed,
                                          uint32_t flags) {
  std::vector<AreaComparison> rows;
  std::vector<std::pair<uint32_t, uint32_t>> written;
  for (const PlanArea &a : FlashPlanAreas()) {
    if (!a.WrittenWith(flags)) continue;
    rows.push_back({a.name, a.offset, a.length, true});
    written.emplace_back(a.offset, a.offset + a.length);
  }
  // The rest of the flash, cut where a plan area starts or ends and named by the area it
  // lies in (which these flags do not write), or as never written at all.
  std::vector<uint32_t> cuts = {0, kFlashSize};
  for (const PlanArea &a : FlashPlanAreas()) {
    cuts.push_back(a.offset);
    cuts.push_back(a.offset + a.length);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<AreaComparison> rest;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const uint32_t from = cuts[i], to = cuts[i + 1];
    bool isWritten = false;
    for (const auto &[start, end] : written) isWritten |= from >= start && to <= end;
    if (isWritten) continue;
    std::string name = "never written";
    for (const PlanArea &a : FlashPlanAreas())
      if (from >= a.offset && to <= a.offset + a.length) {
        name = a.name + " (not with these flags)";
        break;
      }
    if (!rest.empty() && rest.back().name == name && rest.back().offset + rest.back().length == from)
      rest.back().length += to - from;
    else
      rest.push_back({name, from, to - from, false});
  }
  rows.insert(rows.end(), rest.begin(), rest.end());
  if (image && installed)
    for (AreaComparison &row : rows) CountDifferences(image, installed, row);
  return rows;
}

bool WrittenAreasEqual(const std::vector<AreaComparison> &areas) {
  return std::all_of(areas.begin(), areas.end(),
                     [](const AreaComparison &a) { return !a.written || a.differingBytes == 0; });
}

nlohmann::json AreaJson(const AreaComparison &area) {
  nlohmann::json j = {{"name", area.name},
                      {"offset", Hex32(area.offset)},
                      {"length", HexShort(area.length)},
                      {"written", area.written},
                      {"equal", area.differingBytes == 0},
                      {"differingBytes", area.differingBytes}};
  if (area.differingBytes) j["firstDifference"] = Hex32(area.firstDifference);
  return j;
}

std::string AreaLine(const AreaComparison &area) {
  char text[200];
  int n = std::snprintf(text, sizeof text, "  %-36s 0x%08X..0x%08X  ", area.name.c_str(),
                        area.offset, area.offset + area.length - 1);
  if (area.differingBytes == 0)
    std::snprintf(text + n, sizeof text - n, "equal");
  else
    std::snprintf(text + n, sizeof text - n, "differs: %u byte%s, the first at 0x%08X",
                  area.differingBytes, area.differingBytes == 1 ? "" : "s", area.firstDifference);
  return text;
}

namespace {

std::string Escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

namespace picture {

// The 16 MiB flash across 1024 pixels (16 KiB each) as an axis, and under it a row per range:
// its bar where it lies (never narrower than kMinBar, so an area of a few blocks stays visible;
// the label gives its true size) with its label beside it, on whichever side has room, or on
// the bar itself.
constexpr double kMargin = 10, kWidth = 1024, kAxisTop = 44, kRowsTop = 58, kRowHeight = 20,
                 kBarHeight = 14, kMinBar = 8, kCharWidth = 7.2;  // an upper bound at 12 px

double X(uint32_t offset) { return kWidth * offset / kFlashSize + kMargin; }
double TextWidth(const std::string &text) { return kCharWidth * static_cast<double>(text.size()); }

// A tick every 2 MiB, the end labels kept inside the picture.
std::string Axis() {
  char line[320];
  std::snprintf(line, sizeof line,
                "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"#616161\"/>\n",
                kMargin, kAxisTop, kMargin + kWidth, kAxisTop);
  std::string svg = line;
  for (uint32_t mib = 0; mib <= 16; mib += 2) {
    const double at = X(std::min(mib << 20, kFlashSize));
    const char *anchor = mib == 0 ? "start" : mib == 16 ? "end" : "middle";
    std::snprintf(line, sizeof line,
                  "<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#616161\"/>"
                  "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"%s\">0x%06X</text>\n",
                  at, kAxisTop - 4, at, kAxisTop, at, kAxisTop - 8, anchor, mib << 20);
    svg += line;
  }
  return svg;
}

// One range's bar at `row` and its label: name, true size and, compared, its state.
std::string Row(const AreaComparison &a, bool compared, double row) {
  const char *colour = !a.written       ? kUnwrittenColour
                       : !compared      ? kPlanColour
                       : a.differingBytes ? kDiffersColour
                                        : kEqualColour;
  std::string tip = AreaLine(a).substr(2);
  if (!compared) tip = tip.substr(0, tip.rfind("  "));
  char size[48];
  if (a.length % 0x100000 == 0) std::snprintf(size, sizeof size, "%u MiB", a.length >> 20);
  else std::snprintf(size, sizeof size, "%u KiB", a.length >> 10);
  std::string label = a.name + ", " + size;
  if (compared) label += a.differingBytes ? ", differs" : ", equal";
  const double width = std::max(kWidth * a.length / kFlashSize, kMinBar);
  const double left = std::min(X(a.offset), kMargin + kWidth - width);
  char line[640];
  std::snprintf(line, sizeof line,
                "<rect x=\"%.3f\" y=\"%.0f\" width=\"%.3f\" height=\"%.0f\" fill=\"%s\" "
                "stroke=\"#ffffff\" stroke-width=\"0.5\" data-name=\"%s\"><title>%s</title>"
                "</rect>\n",
                left, row, width, kBarHeight, colour, Escape(a.name).c_str(), Escape(tip).c_str());
  std::string svg = line;
  // Beside the bar where the label fits, else on it.
  const double labelWidth = TextWidth(label);
  double at = left + width + 6;
  const char *anchor = "start";
  if (at + labelWidth > kMargin + kWidth) {
    at = left - 6;
    anchor = "end";
    if (at - labelWidth < kMargin) {
      at = kMargin + 2;
      anchor = "start";
    }
  }
  std::snprintf(line, sizeof line, "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"%s\">%s</text>\n",
                at, row + kBarHeight - 3, anchor, Escape(label).c_str());
  return svg + line;
}

// What the colours stand for, in one line at `top`.
std::string Key(bool compared, double top) {
  struct Entry {
    const char *colour, *text;
  };
  std::vector<Entry> keys;
  if (compared)
    keys = {{kEqualColour, "equal"}, {kDiffersColour, "differs"},
            {kUnwrittenColour, "never written (by an update with these flags)"}};
  else
    keys = {{kPlanColour, "written by an update"},
            {kUnwrittenColour, "never written (by an update with these flags)"}};
  std::string svg;
  char line[320];
  double at = kMargin;
  for (const Entry &k : keys) {
    std::snprintf(line, sizeof line,
                  "<rect x=\"%.0f\" y=\"%.0f\" width=\"14\" height=\"14\" fill=\"%s\"/><text "
                  "x=\"%.0f\" y=\"%.0f\">%s</text>\n",
                  at, top, k.colour, at + 20, top + 12, k.text);
    svg += line;
    at += 40 + TextWidth(k.text);
  }
  return svg;
}

}  // namespace picture

std::string FlashLayoutSvg(const std::vector<AreaComparison> &areas, bool compared,
                           const std::string &title) {
  using namespace picture;
  const double canvasWidth = kWidth + 2 * kMargin;
  const double rowsEnd = kRowsTop + kRowHeight * static_cast<double>(areas.size());
  const double keyTop = rowsEnd + 16, canvasHeight = keyTop + 30;
  char line[320];
  std::snprintf(line, sizeof line,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                "font-family=\"sans-serif\" font-size=\"12\">\n",
                canvasWidth, canvasHeight);
  std::string svg = line;
  svg += "<title>" + Escape(title) + "</title>\n";
  std::snprintf(line, sizeof line, "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n",
                canvasWidth, canvasHeight);
  svg += line;
  svg += "<text x=\"10\" y=\"20\" font-size=\"14\">" + Escape(title) + "</text>\n";
  svg += Axis();
  double row = kRowsTop;
  for (const AreaComparison &a : areas) {
    svg += Row(a, compared, row);
    row += kRowHeight;
  }
  svg += Key(compared, keyTop);
  svg += "</svg>\n";
  return svg;
}

}  // namespace tools
