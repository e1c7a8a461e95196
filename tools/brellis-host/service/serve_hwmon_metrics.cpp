/*
 * Turns one snapshot into hwmon-style gauge text in a single pass. Readings are first sorted by
 * unit into one list per kind, which settles each sensor's name; the chip and label series and
 * then the value and limit families are written from those lists. Values come from the sample's
 * reads, limits and labels from the items themselves, so the latter appear even before the first
 * sample.
 */
#include "tools/brellis-host/service/serve_hwmon_metrics.h"

#include "tools/brellis-host/items/item_text.h"

namespace tools {
namespace {

// How the collector names one kind of reading: its sensor prefix, the first index, and its
// families (the reading, then its limits) with the unit's conversion.
struct HwmonKind {
  ReadingUnit unit;
  const char *prefix;
  int first;
  // Temperatures have no low family and fans no high one; a null skips the family whole, header
  // included.
  const char *value, *low, *high;  // family names; null: not exported
  // Raw number to the family's unit. Celsius passes through int32_t because the raw value is
  // tenths in two's complement: 0xFFFFFF97 is -105, hence -10.5.
  double (*quantity)(uint32_t);
};

constexpr HwmonKind kKinds[] = {
    {ReadingUnit::Celsius, "temp", 1, "node_hwmon_temp_celsius", nullptr, "node_hwmon_temp_max_celsius",
     [](uint32_t v) { return static_cast<int32_t>(v) / 10.0; }},
    {ReadingUnit::Rpm, "fan", 1, "node_hwmon_fan_rpm", "node_hwmon_fan_min_rpm", nullptr,
     [](uint32_t v) { return static_cast<double>(v); }},
    {ReadingUnit::Millivolts, "in", 0, "node_hwmon_in_volts", "node_hwmon_in_min_volts", "node_hwmon_in_max_volts",
     [](uint32_t v) { return v / 1000.0; }},
};

struct Sensor {
  const HostItem *item;
  std::string name;  // "temp1"
  size_t index;      // in the sample's reads
};

}  // namespace

std::string HwmonMetricsText(const ServeFacts &facts, const std::vector<SampledItem> &items,
                             const ServeSnapshot &snapshot) {
  const Sample *current = IsStale(facts, snapshot) ? nullptr : snapshot.latest;
  std::vector<std::vector<Sensor>> sensors(std::size(kKinds));
  // Numbers follow the items, not the reads' success, so a failed read renames no other sensor.
  // Items temperature, fan, temperature give temp1 (index 0), fan1 (index 1) and temp2 (index 2);
  // the first voltage is in0.
  for (size_t k = 0; k < std::size(kKinds); ++k)
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].kind == SampledKind::Reading && UnitOf(items[i].item->info) == kKinds[k].unit)
        sensors[k].push_back({items[i].item,
                              kKinds[k].prefix + std::to_string(kKinds[k].first + sensors[k].size()), i});
  std::string out;
  const std::string chip = std::string("chip=\"") + kHwmonChip + "\"";
  auto family = [&](const char *name, const char *help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
  };
  auto series = [&](const char *name, const Sensor &s, double value) {
    out += std::string(name) + "{" + chip + ",sensor=\"" + s.name + "\"} " + MetricNumber(value) + "\n";
  };
  family("node_hwmon_chip_names", "Annotation metric for human-readable chip names");
  out += "node_hwmon_chip_names{" + chip + ",chip_name=\"" + EscapeLabelValue(facts.board) + "\"} 1\n";
  family("node_hwmon_sensor_label", "Label for given chip and sensor");
  for (const auto &kind : sensors)
    for (const Sensor &s : kind)
      out += "node_hwmon_sensor_label{" + chip + ",label=\"" + EscapeLabelValue(s.item->Name()) +
             "\",sensor=\"" + s.name + "\"} 1\n";
  for (size_t k = 0; k < std::size(kKinds); ++k) {
    const HwmonKind &kind = kKinds[k];
    family(kind.value, "Hardware monitor for the reading (input)");
    // s.index is the item's place in the whole sample, not in this kind's list; it is checked
    // against the size before the read is touched.
    for (const Sensor &s : sensors[k])
      if (current && s.index < current->reads.size() && ResultSucceeded(current->reads[s.index].result))
        series(kind.value, s, kind.quantity(current->reads[s.index].value));
    if (kind.low) {
      family(kind.low, "Hardware monitor for the reading (min)");
      for (const Sensor &s : sensors[k]) series(kind.low, s, kind.quantity(s.item->info.lowLimit));
    }
    if (kind.high) {
      family(kind.high, "Hardware monitor for the reading (max)");
      for (const Sensor &s : sensors[k]) series(kind.high, s, kind.quantity(s.item->info.highLimit));
    }
  }
  return out;
}

}  // namespace tools
