/*
 * Builds the service's three JSON documents from the list of sampled items and the samples taken
 * of them. The two are tied by position: reads[i] of a sample is the read of items[i], so loops
 * that skip settings still index by the full list. The sensors and items documents describe one
 * sample, item by item, while the history lists its sensors once and then gives a bare array of
 * quantities per sample.
 */
#include "tools/brellis-host/service/serve_api.h"

#include "tools/brellis-host/items/item_output.h"
#include "tools/brellis-host/items/item_text.h"
#include "tools/shared/json_output.h"

namespace tools {
namespace {

nlohmann::json Header(const char *format, const ServeFacts &facts) {
  return {{"format", format},
          {"version", kServeJsonVersion},
          {"board", facts.board},
          {"intervalSeconds", facts.intervalSeconds},
          {"historySeconds", facts.historySeconds}};
}

// Null before the first sample, which ServeAnswers::Aged tests before it puts its age mark in. The
// age is a difference of steady times, so setting the system's clock does not disturb it; "time"
// is the wall clock.
nlohmann::json SampleJson(const ServeFacts &facts, const ServeSnapshot &snapshot) {
  const Sample *s = snapshot.latest;
  if (!s) return nullptr;
  return {{"sequence", s->sequence},
          {"time", s->wallSeconds},
          {"ageSeconds", snapshot.steadyNow - s->steadySeconds},
          {"durationSeconds", s->durationSeconds},
          {"stale", IsStale(facts, snapshot)}};
}

// As sensors --json and list --json write the item, except that a read that did not
// succeed carries no value: only its result says what happened.
nlohmann::json ReadJson(const SampledItem &s, const Sample *sample, size_t index) {
  // Stays empty when there is no sample or it has no read at this index; the item is then still
  // listed, without a value.
  std::optional<ItemStatus> status;
  if (sample && index < sample->reads.size()) {
    ItemStatus st{};
    st.result = sample->reads[index].result;
    st.value = sample->reads[index].value;
    status = st;
  }
  nlohmann::json j = ItemJson(s.item->info, status);
  // Erasing a key that is absent does nothing, so this serves both a missing and a failed read.
  // Left in, the value of a failed read could pass for a real one.
  if (!status || !ResultSucceeded(status->result)) {
    j.erase("value");
    j.erase("meaning");
    j.erase("quantity");
  } else if (s.kind == SampledKind::Reading) {
    // Set only for a reading that succeeded: a missing "alarm" means not known, which is different
    // from false.
    j["alarm"] = !ReadingWithinLimits(s.item->info, status->value);
  }
  return j;
}

// Null for a failed read, so that it still takes up its place in the array. Celsius readings are
// converted, and those in other units are written as read.
nlohmann::json Quantity(const ItemDescriptor &d, const SampledRead &read) {
  if (!ResultSucceeded(read.result)) return nullptr;
  ReadingUnit unit = UnitOf(d);
  return unit == ReadingUnit::Celsius ? nlohmann::json(ReadingQuantity(unit, read.value))
                                      : nlohmann::json(read.value);
}

}  // namespace

nlohmann::json SensorsDocument(const ServeFacts &facts, const std::vector<SampledItem> &items,
                               const ServeSnapshot &snapshot) {
  nlohmann::json doc = Header("brellis-sensors", facts);
  doc["sample"] = SampleJson(facts, snapshot);
  doc["readings"] = nlohmann::json::array();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == SampledKind::Reading)
      doc["readings"].push_back(ReadJson(items[i], snapshot.latest, i));
  return doc;
}

nlohmann::json ItemsDocument(const ServeFacts &facts, const std::vector<SampledItem> &items,
                             const ServeSnapshot &snapshot) {
  nlohmann::json doc = Header("brellis-items", facts);
  doc["sample"] = SampleJson(facts, snapshot);
  doc["items"] = nlohmann::json::array();
  for (size_t i = 0; i < items.size(); ++i) {
    nlohmann::json j = ReadJson(items[i], snapshot.latest, i);
    // Tells readings from settings, which this document mixes in one array.
    j["sampledAs"] = items[i].kind == SampledKind::Reading ? "reading" : "setting";
    doc["items"].push_back(std::move(j));
  }
  return doc;
}

nlohmann::json HistoryDocument(const ServeFacts &facts, const std::vector<SampledItem> &items,
                               const std::vector<std::shared_ptr<const Sample>> &samples) {
  nlohmann::json doc = Header("brellis-history", facts);
  // Indexes into `items`, in the order of "sensors". For a reading, a setting and a reading this
  // holds 0 and 2, so quantities[1] comes from reads[2].
  std::vector<size_t> readings;
  doc["sensors"] = nlohmann::json::array();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != SampledKind::Reading) continue;
    readings.push_back(i);
    const ItemDescriptor &d = items[i].item->info;
    doc["sensors"].push_back(
        {{"id", Hex32(d.id)}, {"name", items[i].item->Name()}, {"unit", UnitSymbol(UnitOf(d))}});
  }
  doc["samples"] = nlohmann::json::array();
  for (const auto &sample : samples) {
    nlohmann::json quantities = nlohmann::json::array();
    // A sample with fewer reads is filled up with nulls, so every quantities array is as long as
    // "sensors" and a client can match them by position.
    for (size_t i : readings)
      quantities.push_back(i < sample->reads.size()
                               ? Quantity(items[i].item->info, sample->reads[i])
                               : nlohmann::json(nullptr));
    doc["samples"].push_back(
        {{"sequence", sample->sequence}, {"time", sample->wallSeconds}, {"quantities", quantities}});
  }
  return doc;
}

}  // namespace tools
