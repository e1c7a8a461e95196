// brellis-host serve: the sampler thread and the HTTP service on one loaded plug-in, until
// SIGINT or SIGTERM; then both stop, and the caller unloads the plug-in.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "tools/brellis-host/items/plugin_host.h"
#include "tools/brellis-host/service/serve_http.h"

namespace tools {

inline constexpr double kMinimumServeInterval = 0.2;

struct ServeSetup {
  ListenAddress listen{"127.0.0.1", kDefaultServePort};
  double intervalSeconds = 1;
  double historySeconds = 600;
  std::vector<uint32_t> items;  // sampled besides the readings, fan modes and watchdog
  std::string boardLabel;
  HttpLimits limits;
  bool simulated = true;  // the board's virtual clock moves on with each interval
  bool trace = false;     // the plug-in's debug trace on standard error, as it comes
  // Asked after each sample's reads; false drops that sample and stops the sampling (a
  // replay whose recording has run out, say), while the service goes on answering from the
  // samples it has, their age growing.
  std::function<bool()> sampleStillValid;
  std::FILE *out = stdout;
};

// Between two samples on the simulated board: its time moves on by the interval, so that
// the readings drift as a live board's do, and every record it kept is let go (its trace
// shown first, when asked for), so that a service running for a year keeps a sample's worth.
void BetweenSimulatedSamples(sim::Board &board, uint64_t intervalMs, bool trace);

// Throws UsageError for an interval or history the service cannot keep, and FileError for
// an address it cannot listen on. Returns when interrupted.
int ServeReadings(const PluginHost &plugin, sim::Board &board, const ServeSetup &setup);

}  // namespace tools
