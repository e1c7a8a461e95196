/*
 * Builds the Prometheus page from one snapshot in two parts: the families that depend on the
 * sample and its staleness, and the age, which changes with the clock. An Exposition gathers the
 * text of each part, while SampledSeries picks the items of a family and tells whether their reads
 * may be shown. Staleness is decided once per part that needs it and passed on as a null current
 * sample, so readings, alarms and read results vanish together while limits and counters remain.
 */
#include "tools/brellis-host/service/serve_metrics.h"

#include <charconv>
#include <cstdio>
#include <functional>

#include "tools/brellis-host/items/item_text.h"
#include "tools/shared/json_output.h"

namespace tools {
namespace {

// One reading unit as Prometheus names it, and how an item's number becomes that unit.
struct UnitFamily {
  ReadingUnit unit;
  const char *family;  // brellis_<family>_<suffix>
  const char *suffix;
  const char *what;
  double (*quantity)(uint32_t);
};

// One row makes three families: the Celsius row gives brellis_temperature_celsius,
// brellis_temperature_low_limit_celsius and brellis_temperature_high_limit_celsius. The same
// conversion serves reading and limits, so they compare directly: raw 1332 millivolts becomes
// 1.332. Celsius is cast to signed first, or tenths below zero would come out as huge positive
// numbers.
constexpr UnitFamily kUnitFamilies[] = {
    {ReadingUnit::Celsius, "temperature", "celsius", "Temperature",
     [](uint32_t v) { return static_cast<int32_t>(v) / 10.0; }},
    {ReadingUnit::Rpm, "fan_speed", "rpm", "Fan speed",
     [](uint32_t v) { return static_cast<double>(v); }},
    {ReadingUnit::Millivolts, "voltage", "volts", "Voltage",
     [](uint32_t v) { return v / 1000.0; }},
};

// Series lines take their name from the last Family call, so Family comes first and a family's
// series must all be written before the next one starts. The board label is escaped once, at
// construction.
class Exposition {
 public:
  explicit Exposition(const ServeFacts &facts) : board_(EscapeLabelValue(facts.board)) {}

  // Starts a family; the series that follow belong to it.
  void Family(const std::string &name, const char *type, const std::string &help) {
    name_ = name;
    text_ += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  void ItemSeries(const char *itemLabel, const HostItem &item, double value) {
    text_ += name_ + "{" + itemLabel + "=\"" + EscapeLabelValue(item.Name()) + "\",id=\"" +
             Hex32(item.info.id) + "\",board=\"" + board_ + "\"} " + MetricNumber(value) + "\n";
  }
  void BoardSeries(double value) {
    text_ += name_ + "{board=\"" + board_ + "\"} " + MetricNumber(value) + "\n";
  }
  // Moves the text out, so it is the last call on the object.
  std::string Take() { return std::move(text_); }

 private:
  std::string board_, name_, text_;
};

}  // namespace

std::string EscapeLabelValue(const std::string &text) {
  std::string out;
  // A single pass over the input, so the backslashes added here are not escaped again: a"b becomes
  // a\"b.
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string MetricNumber(double value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so the string is built from the range up to end. Unlike
  // printf it ignores the locale, which keeps the decimal separator a point.
  return error == std::errc() ? std::string(text, end) : "NaN";
}

std::string MetricsText(const ServeFacts &facts, const std::vector<SampledItem> &items,
                        const ServeSnapshot &snapshot) {
  return SampleMetricsText(facts, items, snapshot) + AgeMetricsText(facts, snapshot);
}

bool IsStale(const ServeFacts &facts, const ServeSnapshot &snapshot) {
  // Counted from the end of the sample's reads: a sample whose reads waited long on the
  // Global Lock is as new as any when it is added.
  const Sample *s = snapshot.latest;
  // With a 2 s interval, a sample begun at 100 whose reads took 1 s ended at 101 and turns stale
  // after 107; at exactly 107 it still counts as current. Without a sample the answer is false, so
  // callers check for null themselves.
  return s && snapshot.steadyNow - (s->steadySeconds + s->durationSeconds) >
                  kStaleIntervals * facts.intervalSeconds;
}

std::string AgeMetricsText(const ServeFacts &facts, const ServeSnapshot &snapshot) {
  Exposition out(facts);
  out.Family("brellis_sample_age_seconds", "gauge",
             "Time since the latest sample began, when this page was made.");
  // Measured from the sample's beginning, unlike IsStale, so the age includes the time the reads
  // took. Before the first sample the family has its header but no series.
  if (snapshot.latest) out.BoardSeries(snapshot.steadyNow - snapshot.latest->steadySeconds);
  return out.Take();
}

namespace {

// The sampled items of one kind, each with the latest sample's read of it.
struct SampledSeries {
  // Borrowed, like the two pointers below: the object must not outlive the snapshot and items it
  // was made from.
  const std::vector<SampledItem> &items;
  const Sample *sample;   // the latest
  const Sample *current;  // the latest unless it is stale
  // Only reads that succeeded have a value; a failed one shows in read_success alone, so
  // that no earlier value passes for a current one. Nor does a stale sample's.
  bool Answered(size_t i) const {
    // True implies that current is set, and current is then the same sample as the latest, so
    // callers may use sample->reads[i] after this check without one of their own.
    return current && i < current->reads.size() && ResultSucceeded(current->reads[i].result);
  }
  void ForEach(const std::function<void(size_t, const HostItem &)> &series, SampledKind kind,
               ReadingUnit unit = ReadingUnit::None) const {
    // The index passed on is the item's place in the full list, which is also its place in the
    // sample's reads. The unit filters readings alone; for settings it is ignored.
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].kind == kind && (kind != SampledKind::Reading || UnitOf(items[i].item->info) == unit))
        series(i, *items[i].item);
  }
  void EachReading(const std::function<void(size_t, const HostItem &)> &series) const {
    // Goes unit by unit, so the series come out grouped by unit, and a reading whose unit has no
    // row in the table is left out.
    for (const UnitFamily &u : kUnitFamilies) ForEach(series, SampledKind::Reading, u.unit);
  }
};

void ReadingFamilies(Exposition &out, const SampledSeries &s) {
  for (const UnitFamily &u : kUnitFamilies) {
    const std::string base = std::string("brellis_") + u.family;
    out.Family(base + "_" + u.suffix, "gauge",
               std::string(u.what) + " read in the latest sample, in " + u.suffix + ".");
    s.ForEach([&](size_t i, const HostItem &item) {
      if (s.Answered(i)) out.ItemSeries("sensor", item, u.quantity(s.sample->reads[i].value));
    }, SampledKind::Reading, u.unit);
    out.Family(base + "_low_limit_" + u.suffix, "gauge",
               std::string(u.what) + " below which the reading is out of its limits, in " +
                   u.suffix + ".");
    // Limits come from the item's description, not from a read, so Answered is not asked and they
    // stay when the read fails.
    s.ForEach([&](size_t, const HostItem &item) {
      out.ItemSeries("sensor", item, u.quantity(item.info.lowLimit));
    }, SampledKind::Reading, u.unit);
    out.Family(base + "_high_limit_" + u.suffix, "gauge",
               std::string(u.what) + " above which the reading is out of its limits, in " +
                   u.suffix + ".");
    s.ForEach([&](size_t, const HostItem &item) {
      out.ItemSeries("sensor", item, u.quantity(item.info.highLimit));
    }, SampledKind::Reading, u.unit);
  }
  // Alarm and read success are single families across all units, so they stand after the loop: the
  // format wants a family's lines in one group under one header.
  out.Family("brellis_sensor_alarm", "gauge",
             "1 when the latest reading lies outside its low and high limits, else 0; absent "
             "when the read failed.");
  s.EachReading([&](size_t i, const HostItem &item) {
    if (s.Answered(i))
      out.ItemSeries("sensor", item, ReadingWithinLimits(item.info, s.sample->reads[i].value) ? 0 : 1);
  });
  out.Family("brellis_sensor_read_success", "gauge",
             "1 when the sensor's read in the latest sample succeeded, 0 when it failed or "
             "timed out on the firmware's Global Lock.");
  s.EachReading([&](size_t i, const HostItem &item) {
    // A failed read in a current sample gives 0, as does an item the sample holds no read for; a
    // stale sample gives no series at all, so 0 means a failure and not age.
    if (s.current) out.ItemSeries("sensor", item, s.Answered(i) ? 1 : 0);
  });
}

void SettingFamilies(Exposition &out, const SampledSeries &s) {
  out.Family("brellis_item_value", "gauge",
             "Value of a sampled item that is not a reading (a fan mode, say), as the item "
             "answers it.");
  s.ForEach([&](size_t i, const HostItem &item) {
    // Written without conversion, since a setting has no row in the unit table.
    if (s.Answered(i)) out.ItemSeries("item", item, s.sample->reads[i].value);
  }, SampledKind::Setting);
  out.Family("brellis_item_read_success", "gauge",
             "1 when the item's read in the latest sample succeeded, else 0.");
  s.ForEach([&](size_t i, const HostItem &item) {
    if (s.current) out.ItemSeries("item", item, s.Answered(i) ? 1 : 0);
  }, SampledKind::Setting);
}

// sample is the latest even when stale, current is null then. Only the up gauge looks at current;
// time, duration and counters keep describing the last sample taken.
void SamplerFamilies(Exposition &out, const ServeFacts &facts, const Sample *sample,
                     const Sample *current) {
  out.Family("brellis_sampler_up", "gauge",
             "1 while the latest sample is at most " + MetricNumber(kStaleIntervals) +
                 " intervals old, else 0: the sampler has stopped or is stuck, and the "
                 "readings are no longer served.");
  // Also 0 before the first sample, when current is null as well.
  out.BoardSeries(current ? 1 : 0);
  out.Family("brellis_sample_timestamp_seconds", "gauge",
             "When the latest sample began, in seconds since the Unix epoch.");
  if (sample) out.BoardSeries(sample->wallSeconds);
  out.Family("brellis_sample_duration_seconds", "gauge",
             "How long the reads of the latest sample took.");
  if (sample) out.BoardSeries(sample->durationSeconds);
  out.Family("brellis_sample_interval_seconds", "gauge", "Time between two samples.");
  out.BoardSeries(facts.intervalSeconds);
  out.Family("brellis_samples_total", "counter", "Samples taken since the service started.");
  // The counters start at 0 before the first sample, while the timestamp and duration are left
  // out, as 0 would read as a real time.
  out.BoardSeries(sample ? static_cast<double>(sample->sequence) : 0);
  out.Family("brellis_plugin_calls_total", "counter",
             "Item reads the sampler made through the plug-in since the service started; "
             "requests never add to it.");
  out.BoardSeries(sample ? static_cast<double>(sample->pluginCalls) : 0);
}

}  // namespace

std::string SampleMetricsText(const ServeFacts &facts, const std::vector<SampledItem> &items,
                              const ServeSnapshot &snapshot) {
  Exposition out(facts);
  const Sample *sample = snapshot.latest;
  // steadyNow enters this text through IsStale alone, so the text made for a sample holds until
  // that sample turns stale.
  const SampledSeries series{items, sample, IsStale(facts, snapshot) ? nullptr : sample};
  ReadingFamilies(out, series);
  SettingFamilies(out, series);
  SamplerFamilies(out, facts, sample, series.current);
  return out.Take();
}

}  // namespace tools
