// What brellis-host does for each subcommand, once its command line is read.
#pragma once
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/brellis-host/items/plugin_host.h"
#include "tools/shared/driver_session.h"

namespace tools {

struct HostOptions {
  std::string library;     // the plug-in
  std::string board;       // the board profile a run starts from
  std::string boardState;  // keeps the board's variables and device settings between runs
  // Where apply and a set of several pairs save, before they write, the settings they will
  // change (a profile); empty: beside the board state, or nowhere without one.
  std::string backup;
  bool trace = false;      // the plug-in's debug trace, on standard error
  bool json = false;
  bool noWait = false;   // a board state another run holds is refused instead of waited for
  DriverOptions driver;  // which backend the plug-in reaches the hardware through
};

// What a command does with the board state file: a command that only reads shares the file
// with other readers and never writes it; one that may change the board holds it alone and
// writes it back when its state changed. A file not there yet is made by either, except by a
// command that only looks (a diff, a dry run), which takes it as the fresh board's and
// leaves no file behind.
enum class StateAccess { Looks, Reads, Writes };

// One run: a fresh board (its profile, then the saved state, if any), the plug-in loaded on
// it, the command, then the state saved, the JSON document printed and the trace shown.
int RunWithPlugin(const HostOptions &options, StateAccess access,
                  const std::function<int(const PluginHost &, nlohmann::json &document)> &command);

int ListItems(const HostOptions &options, bool readValues);
// How many items the plug-in registers on this board.
size_t CountItems(const HostOptions &options);
// Per item, the modelled time on the real board of its load-time work, its first and
// repeated GetItem and a SetItem of the value it reads.
int ListItemCosts(const HostOptions &options);
// The item catalogue in Markdown (docs/items.md).
int PrintCatalogue(const HostOptions &options);
// include/brellis/item_ranges.h: each item's range, scale and unit, for C hosts.
int PrintRangesHeader(const HostOptions &options);
int GetItem(const HostOptions &options, uint32_t id);
// A value, or for a data-block item (subId, value) pairs.
struct SetRequest {
  uint32_t id;
  std::optional<uint32_t> value;
  std::vector<std::pair<uint32_t, uint32_t>> subItems;
  bool save, apply, force;
  // A value in the item's terms ("Auto", "1250mV", "x48"), resolved once the item is known.
  std::string valueText = {};
};
int SetItem(const HostOptions &options, const SetRequest &request);
// The reading items in their units, once.
int ShowReadings(const HostOptions &options);
// The same, refreshed once a second, count times (0: until interrupted).
int WatchReadings(const HostOptions &options, uint32_t count);

// The sensor service (brellis-host serve) until interrupted.
struct ServeSetup;
int Serve(const HostOptions &options, ServeSetup setup);

// libbrellis.so in ../lib beside the directory of the running program.
std::string DefaultPluginPath();

}  // namespace tools
