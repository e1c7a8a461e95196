#include "tools/host_commands.h"

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "sim/board.h"
#include "tools/board_state.h"
#include "tools/exit_codes.h"
#include "tools/item_output.h"
#include "tools/item_text.h"
#include "tools/json_output.h"
#include "tools/library_path.h"
#include "tools/plugin_host.h"

namespace tools {
namespace {

// One run: a fresh board (with the saved state, if any), the plug-in loaded on it,
// the command, then the state saved, the JSON document printed and the trace shown.
int Run(const HostOptions &options,
        const std::function<int(const PluginHost &, nlohmann::json &document)> &command) {
  sim::Board &board = sim::board();
  sim::InstallDefaultBoard(board);
  if (!options.boardState.empty()) LoadBoardState(options.boardState, board);
  DriverOptions driverOptions = options.driver;
  driverOptions.trace = options.trace;
  DriverSession driver(driverOptions);
  nlohmann::json document;
  int status;
  {
    PluginHost plugin(options.library.empty() ? DefaultPluginPath() : options.library);
    status = command(plugin, document);
  }
  status = driver.Finish(status);
  if (!options.boardState.empty()) SaveBoardState(options.boardState, board);
  if (options.json) PrintJson(document);
  // Standard output stays the command's own (a JSON document stays valid).
  if (options.trace) {
    std::fflush(stdout);
    for (const auto &line : board.system.debugOutput) std::fputs(line.c_str(), stderr);
  }
  return status;
}

const HostItem &Require(const PluginHost &plugin, uint32_t id) {
  const HostItem *item = plugin.Find(id);
  if (!item) {
    char text[64];
    std::snprintf(text, sizeof text, "no registered item %08X", id);
    throw UsageError(text);
  }
  return *item;
}

// Answers a host counts as refusals: the item failed, did not answer or does not do it.
int StatusFor(const ItemStatus &s) {
  return ResultSucceeded(s.result) ? kExitSuccess : kExitRefused;
}

}  // namespace

std::string DefaultPluginPath() { return LibraryBesideProgram("libbrellis.so"); }

int ListItems(const HostOptions &options, bool readValues) {
  return Run(options, [&](const PluginHost &plugin, nlohmann::json &document) {
    std::vector<ItemRow> rows;
    for (const auto &item : plugin.Items())
      rows.push_back({&item, readValues ? std::optional(item.Get()) : std::nullopt});
    if (options.json) {
      document = nlohmann::json::array();
      for (const auto &row : rows) document.push_back(ItemJson(row.item->info, row.status));
    } else {
      std::printf("%zu items registered on the simulated board\n\n", rows.size());
      PrintItemTable(rows);
    }
    return kExitSuccess;
  });
}

int GetItem(const HostOptions &options, uint32_t id) {
  return Run(options, [&](const PluginHost &plugin, nlohmann::json &document) {
    const HostItem &item = Require(plugin, id);
    ItemStatus s = item.Get();
    if (options.json)
      document = ItemJson(item.info, s);
    else
      PrintItemLine(item, s);
    return StatusFor(s);
  });
}

int SetItem(const HostOptions &options, const SetRequest &request) {
  if (!request.save && !request.apply)
    throw UsageError("neither --save nor --apply: nothing would be sent to the item");
  return Run(options, [&](const PluginHost &plugin, nlohmann::json &document) {
    const HostItem &item = Require(plugin, request.id);
    if (std::string why = RangeRefusal(item.info, request.value); !why.empty() && !request.force)
      throw UsageError(why + "; --force sends it all the same");
    uint32_t operation =
        (request.save ? OPERATION_SAVE : 0u) | (request.apply ? OPERATION_APPLY : 0u);
    ItemStatus set = item.Set(request.value, operation);
    // What the item holds now, as the next reader will see it.
    ItemStatus now = item.Get();
    if (options.json) {
      document = ItemJson(item.info, now);
      nlohmann::json sent = {{"value", request.value}, {"operation", Hex32(operation)}};
      sent.update(ResultJson(set.result));
      document["set"] = sent;
    } else {
      PrintItemLine(item, set, "set, ");
      PrintItemLine(item, now, "read back, ");
    }
    return StatusFor(set);
  });
}

}  // namespace tools
