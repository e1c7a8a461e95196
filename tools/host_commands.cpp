#include "tools/host_commands.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "drivers/record/recording.h"
#include "sim/board.h"
#include "sim/buses/hardware_monitor.h"
#include "sim/host_standin.h"
#include "tools/board_profile_option.h"
#include "tools/board_state.h"
#include "tools/exit_codes.h"
#include "tools/item_catalogue.h"
#include "tools/item_cost.h"
#include "tools/item_output.h"
#include "tools/item_text.h"
#include "tools/json_output.h"
#include "tools/library_path.h"
#include "tools/plugin_host.h"
#include "tools/serve_command.h"
#include "tools/sensor_watch.h"

namespace tools {
namespace {

// One run: a fresh board (its profile, then the saved state, if any), the plug-in loaded on it,
// the command, then the state saved, the JSON document printed and the trace shown.
int Run(const HostOptions &options,
        const std::function<int(const PluginHost &, nlohmann::json &document)> &command,
        const std::function<void()> &beforeLoad = nullptr) {
  RequireDriverFor(options.driver, options.boardState.empty() ? nullptr : "--board-state");
  sim::Board &board = sim::board();
  sim::InstallDefaultBoard(board);
  ApplyBoardProfileFile(options.board, options.driver.driver, board);
  if (!options.boardState.empty()) LoadBoardState(options.boardState, board);
  DriverOptions driverOptions = options.driver;
  driverOptions.trace = options.trace;
  DriverSession driver(driverOptions);
  nlohmann::json document;
  int status;
  {
    if (beforeLoad) beforeLoad();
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

// Why a host should not send these pairs: a sub-item the item does not list, or a value
// beyond the sub-item's count. Empty when every pair fits.
std::string SubItemRefusal(const HostItem &item,
                           const std::vector<std::pair<uint32_t, uint32_t>> &pairs) {
  std::vector<uint32_t> block;
  item.Get(&block);
  const std::vector<SubItem> subItems = ParseSubItems(block);
  for (const auto &[subId, value] : pairs) {
    const SubItem *sub = nullptr;
    for (const SubItem &s : subItems)
      if (s.subId == subId) sub = &s;
    char text[128];
    if (!sub) {
      std::snprintf(text, sizeof text, "the item has no sub-item %u", subId);
      return text;
    }
    if (sub->count > 0 && value >= sub->count) {
      std::snprintf(text, sizeof text, "%s %u is beyond its %u positions (0..%u)",
                    SubItemName(subId).c_str(), value, sub->count, sub->count - 1);
      return text;
    }
  }
  return "";
}

}  // namespace

std::string DefaultPluginPath() { return LibraryBesideProgram("libbrellis.so"); }

int ListItems(const HostOptions &options, bool readValues) {
  return Run(options, [&](const PluginHost &plugin, nlohmann::json &document) {
    std::vector<ItemRow> rows;
    for (const auto &item : plugin.Items()) {
      ItemRow row{&item, std::nullopt, {}};
      if (readValues) row.status = item.Get(&row.block);
      rows.push_back(std::move(row));
    }
    if (options.json) {
      document = nlohmann::json::array();
      for (const auto &row : rows)
        document.push_back(ItemJson(row.item->info, row.status, row.block));
    } else {
      std::printf("%zu items registered on the simulated board\n\n", rows.size());
      PrintItemTable(rows);
    }
    return kExitSuccess;
  });
}

int ListItemCosts(const HostOptions &options) {
  // Where the board's work stood when each item had registered: its load-time work is what
  // the plug-in did since the previous registration (support objects go with the next item).
  std::vector<sim::CostMeter> marks;
  host::SetOnRegister([&](const host::RegisteredItem &) { marks.emplace_back(sim::board()); });
  auto beforeLoad = [&] { marks.emplace_back(sim::board()); };
  int status = Run(
      options,
      [&](const PluginHost &plugin, nlohmann::json &document) {
        host::SetOnRegister(nullptr);
        std::vector<ItemCost> costs;
        const auto &items = plugin.Items();
        for (size_t i = 0; i < items.size() && i + 1 < marks.size(); ++i) {
          ItemCost c{&items[i], marks[i].Between(marks[i + 1]), {}, {}, {}};
          auto timed = [](const std::function<void()> &call) {
            sim::CostMeter meter(sim::board());
            call();
            return meter.Now().Microseconds();
          };
          ItemStatus read{};
          c.firstGet = timed([&] { read = items[i].Get(); });
          c.repeatedGet = timed([&] { items[i].Get(); });
          if (!(items[i].info.flags & ITEM_FLAG_READING))
            c.set = timed([&] { items[i].Set(read.value, OPERATION_SAVE | OPERATION_APPLY); });
          costs.push_back(c);
        }
        if (options.json)
          document = ItemCostsJson(costs);
        else
          PrintItemCosts(costs, sim::board().cost);
        return kExitSuccess;
      },
      beforeLoad);
  host::SetOnRegister(nullptr);
  return status;
}

int PrintCatalogue(const HostOptions &options) {
  if (options.json) throw UsageError("--markdown and --json: choose one");
  return Run(options, [&](const PluginHost &plugin, nlohmann::json &) {
    PrintItemCatalogue(plugin.Items());
    return kExitSuccess;
  });
}

int GetItem(const HostOptions &options, uint32_t id) {
  return Run(options, [&](const PluginHost &plugin, nlohmann::json &document) {
    const HostItem &item = Require(plugin, id);
    std::vector<uint32_t> block;
    ItemStatus s = item.Get(&block);
    if (options.json)
      document = ItemJson(item.info, s, block);
    else
      PrintItemLine(item, s, "", block);
    return StatusFor(s);
  });
}

int SetItem(const HostOptions &options, const SetRequest &request) {
  if (!request.save && !request.apply)
    throw UsageError("neither --save nor --apply: nothing would be sent to the item");
  // The item takes the pairs in order, so a repeated sub-item would keep only its last value.
  for (size_t i = 0; i < request.subItems.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (const uint32_t subId = request.subItems[i].first; request.subItems[j].first == subId) {
        const std::string number = "sub-item " + std::to_string(subId), name = SubItemName(subId);
        throw UsageError("VALUE: " + number + (name == number ? "" : " (" + name + ")") +
                         " is given twice; give each sub-item once");
      }
  return Run(options, [&](const PluginHost &plugin, nlohmann::json &document) {
    const HostItem &item = Require(plugin, request.id);
    if (IsDataBlockItem(item.info) && !HasSubItemList(item.info))
      throw UsageError("this data-block item cannot be set from the command line");
    const bool block = HasSubItemList(item.info);
    if (block && request.subItems.empty())
      throw UsageError("a data-block item takes SUB=VALUE pairs, not a single value");
    if (!block && !request.value) throw UsageError("only a data-block item takes SUB=VALUE pairs");
    if (std::string why = block ? SubItemRefusal(item, request.subItems)
                                : RangeRefusal(item.info, *request.value);
        !why.empty() && !request.force)
      throw UsageError(why + "; --force sends it all the same");
    uint32_t operation =
        (request.save ? OPERATION_SAVE : 0u) | (request.apply ? OPERATION_APPLY : 0u);
    ItemStatus set;
    if (block) {
      std::vector<uint32_t> words;
      for (const auto &[subId, value] : request.subItems) words.insert(words.end(), {subId, value});
      words.push_back(kSubItemListEnd);
      set = item.SetBlock(words, operation);
    } else {
      set = item.Set(*request.value, operation);
    }
    // What the item holds now, as the next reader will see it.
    std::vector<uint32_t> blockNow;
    ItemStatus now = item.Get(&blockNow);
    if (options.json) {
      document = ItemJson(item.info, now, blockNow);
      nlohmann::json sent = {{"operation", Hex32(operation)}};
      if (block) {
        nlohmann::json pairs = nlohmann::json::array();
        for (const auto &[subId, value] : request.subItems)
          pairs.push_back({{"subId", subId}, {"value", value}});
        sent["subItems"] = pairs;
      } else {
        sent["value"] = *request.value;
      }
      sent.update(ResultJson(set.result));
      document["set"] = sent;
    } else {
      PrintItemLine(item, set, "set, ");
      PrintItemLine(item, now, "read back, ", blockNow);
    }
    return StatusFor(set);
  });
}

int ShowReadings(const HostOptions &options) {
  return Run(options, [&](const PluginHost &plugin, nlohmann::json &document) {
    std::vector<ItemRow> rows;
    for (const auto &item : plugin.Items())
      if (IsSensorReading(item.info)) rows.push_back({&item, item.Get(), {}});
    if (options.json) {
      document = nlohmann::json::array();
      for (const auto &row : rows) document.push_back(ItemJson(row.item->info, row.status));
    } else {
      PrintReadings(stdout, rows);
    }
    // A reading that did not answer is an item that failed, as for get.
    for (const auto &row : rows)
      if (StatusFor(*row.status) != kExitSuccess) return kExitRefused;
    return kExitSuccess;
  });
}

int WatchReadings(const HostOptions &options, uint32_t count) {
  // Each refresh prints its own document, so the run prints none at the end.
  HostOptions run = options;
  run.json = false;
  return Run(run, [&](const PluginHost &plugin, nlohmann::json &) {
    sim::Board &board = sim::board();
    // A live board's readings move a little from one second to the next; the simulated
    // one's do so on its virtual clock.
    if (options.driver.driver == "sim") board.Get<sim::HardwareMonitor>().SetDrift(true);
    InstallWatchInterrupt();
    WatchSetup setup;
    setup.json = options.json;
    setup.terminal = !options.json && isatty(fileno(stdout));
    setup.count = count;
    setup.wait = WaitRealTime;
    tools::WatchReadings(plugin, board, setup);
    return kExitSuccess;
  });
}

int Serve(const HostOptions &options, ServeSetup setup) {
  if (options.json)
    throw UsageError("serve answers in JSON at /api/sensors, /api/items and /api/history; "
                     "--json does not go with it");
  return Run(options, [&](const PluginHost &plugin, nlohmann::json &) {
    setup.simulated = options.driver.driver == "sim";
    setup.trace = options.trace && setup.simulated;
    if (setup.boardLabel.empty())
      setup.boardLabel = setup.simulated ? "simulated Q710R-LX M2" : "Q710R-LX M2";
    // A replay serves the recorded samples; once the recording is used up, the service
    // keeps answering from them and says how old they are.
    if (options.driver.driver.rfind("replay:", 0) == 0)
      setup.sampleStillValid = [] { return !drivers::record::ReplayDivergence(); };
    return ServeReadings(plugin, sim::board(), setup);
  });
}

}  // namespace tools
