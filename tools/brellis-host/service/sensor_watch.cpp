/*
 * Prints blocks of sensor readings in a loop, with a wait between two blocks that the caller
 * supplies. Each turn reads the items afresh, prints them, waits, then moves the board's clock on
 * by the interval. SIGINT and SIGTERM reach the loop only through that wait: the handler sets a
 * flag, and WaitRealTime returns false once it is set.
 */
#include "tools/brellis-host/service/sensor_watch.h"

#include <csignal>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "tools/brellis-host/items/item_output.h"
#include "tools/brellis-host/items/item_text.h"
#include "tools/shared/json_output.h"

namespace tools {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void Interrupt(int) { g_interrupted = 1; }

void ShowOnce(const PluginHost &plugin, const WatchSetup &setup, uint32_t refresh) {
  std::vector<ItemRow> rows;
  for (const auto &item : plugin.Items())
    if (IsSensorReading(item.info)) rows.push_back({&item, item.Get(), {}});
  if (setup.json) {
    nlohmann::json document = {{"refresh", refresh}, {"readings", nlohmann::json::array()}};
    for (const auto &row : rows)
      document["readings"].push_back(ItemJson(row.item->info, row.status));
    std::fprintf(setup.out, "%s\n", JsonText(document).c_str());
  } else {
    if (setup.terminal)
      std::fputs("\033[H\033[2J", setup.out);  // home and clear: the block stays in place
    else if (refresh > 1)
      std::fputc('\n', setup.out);
    PrintReadings(setup.out, rows);
  }
  // Without the flush, a reader on a pipe would get nothing until the buffer filled.
  std::fflush(setup.out);
}

}  // namespace

uint32_t WatchReadings(const PluginHost &plugin, sim::Board &board, const WatchSetup &setup) {
  uint32_t shown = 0;
  for (;;) {
    ShowOnce(plugin, setup, ++shown);
    // Tested before the wait, so the last block is not followed by an idle interval: a count of 3
    // gives three blocks and two waits.
    if (setup.count != 0 && shown >= setup.count) break;
    if (!setup.wait(kWatchInterval)) break;
    // Held for the advance only and released at the end of the turn, so never during the wait.
    auto lock = board.Lock();
    board.clock.Advance(kWatchInterval.count());
  }
  return shown;
}

bool WaitRealTime(std::chrono::milliseconds interval) {
  // Sleeping in short slices lets a signal end a 1000 ms wait after about 20 ms. The flag stays
  // set, so later waits return false at once.
  constexpr std::chrono::milliseconds kSlice{20};
  auto end = std::chrono::steady_clock::now() + interval;
  while (!g_interrupted && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(kSlice);
  return !g_interrupted;
}

bool InterruptRequested() { return g_interrupted != 0; }

void InstallWatchInterrupt() {
  // Cleared before the handlers go in: the other way round, a signal arriving in between would be
  // lost.
  g_interrupted = 0;
  std::signal(SIGINT, Interrupt);
  std::signal(SIGTERM, Interrupt);
}

}  // namespace tools
