// The sensor service's JSON documents: the latest readings, every sampled item and the
// history, each with its format name and version. A reading is written as sensors --json
// writes it (units, quantities and limits alike), with its alarm beside it.
#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "tools/brellis-host/service/serve_metrics.h"

namespace tools {

inline constexpr int kServeJsonVersion = 1;

// /api/sensors: the readings of the latest sample.
nlohmann::json SensorsDocument(const ServeFacts &facts, const std::vector<SampledItem> &items,
                               const ServeSnapshot &snapshot);
// /api/items: every sampled item of the latest sample, readings and settings.
nlohmann::json ItemsDocument(const ServeFacts &facts, const std::vector<SampledItem> &items,
                             const ServeSnapshot &snapshot);
// /api/history: the readings of the given samples, oldest first, one quantity per reading
// (null where its read failed) in the order of "sensors".
nlohmann::json HistoryDocument(const ServeFacts &facts, const std::vector<SampledItem> &items,
                               const std::vector<std::shared_ptr<const Sample>> &samples);

}  // namespace tools
