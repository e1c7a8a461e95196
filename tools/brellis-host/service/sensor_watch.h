// The readings shown once or refreshed: every registered reading item read afresh, shown as
// a block of lines (or one JSON document), again after each wait until the count is reached
// or the wait is interrupted.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "sim/board.h"
#include "tools/brellis-host/items/plugin_host.h"

namespace tools {

inline constexpr std::chrono::milliseconds kWatchInterval{1000};

struct WatchSetup {
  std::FILE *out = stdout;
  bool json = false;      // one compact JSON document per refresh, one per line
  bool terminal = false;  // clear the screen before each refresh
  uint32_t count = 0;     // refreshes; 0: until interrupted
  // Waits one interval; false when the wait was interrupted.
  std::function<bool(std::chrono::milliseconds)> wait;
};

// Shows the readings setup.count times (or until interrupted) with one interval between two
// refreshes; the board's virtual clock moves on by the interval too, so that the simulated
// readings move as a live board's would. Returns the number of refreshes shown.
uint32_t WatchReadings(const PluginHost &plugin, sim::Board &board, const WatchSetup &setup);

// A wait of real time that ends early once SIGINT or SIGTERM arrived (after
// InstallWatchInterrupt).
bool WaitRealTime(std::chrono::milliseconds interval);
void InstallWatchInterrupt();
// Whether SIGINT or SIGTERM has arrived since InstallWatchInterrupt; from any thread.
bool InterruptRequested();

}  // namespace tools
