#include "tools/brellis-host/host_commands.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <vector>

#include "drivers/record/recording.h"
#include "sim/board.h"
#include "sim/buses/hardware_monitor.h"
#include "sim/host_standin.h"
#include "tools/brellis-host/items/item_catalogue.h"
#include "tools/brellis-host/items/item_cost.h"
#include "tools/brellis-host/items/item_output.h"
#include "tools/brellis-host/items/item_ranges_header.h"
#include "tools/brellis-host/items/item_setting.h"
#include "tools/brellis-host/items/item_text.h"
#include "tools/brellis-host/items/plugin_host.h"
#include "tools/brellis-host/items/value_terms.h"
#include "tools/brellis-host/service/sensor_watch.h"
#include "tools/brellis-host/service/serve_command.h"
#include "tools/shared/atomic_file.h"
#include "tools/shared/board_profile_option.h"
#include "tools/shared/board_state.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/file_lock.h"
#include "tools/shared/json_output.h"
#include "tools/shared/library_path.h"

namespace tools {
namespace {

// One run: a fresh board (its profile, then the saved state, if any), the plug-in loaded on it,
// the command, then the state saved, the JSON document printed and the trace shown.
int Run(const HostOptions &options, StateAccess access,
        const std::function<int(const PluginHost &, nlohmann::json &document)> &command,
        const std::function<void()> &beforeLoad = nullptr) {
  RequireDriverFor(options.driver, options.boardState.empty() ? nullptr : "--board-state");
  // From before the state is read until after it is saved: a second run starts from what
  // this one saves.
  std::optional<FileLock> lock;
  // A file not there yet is made at the end, by a reader too, but not by a look (a diff, a dry run).
  const bool missing = !options.boardState.empty() && !std::filesystem::exists(options.boardState);
  const bool writes = !options.boardState.empty() &&
                      (access == StateAccess::Writes || (missing && access == StateAccess::Reads));
  if (writes) RequireWritableFile(options.boardState, "the board state");
  // A reader is refused a directory as early as a writer, before any lock file is made.
  if (!options.boardState.empty() && std::filesystem::is_directory(options.boardState))
    throw FileError("the board state " + options.boardState + " is a directory");
  // A look at a missing file has nothing to lock; a writer that makes the file
  // meanwhile renames it into place whole, so the read sees the fresh board or that file.
  if (!options.boardState.empty() && !(missing && access == StateAccess::Looks))
    lock.emplace(options.boardState, "the board state", !options.noWait, !writes);
  sim::Board &board = FreshBoard(options.board, options.driver);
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
  if (writes) WriteAfterLibrary([&] { SaveBoardState(options.boardState, board); });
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
  if (!item) throw UsageError(PluginHost::NoItem(id));
  return *item;
}

// What one set sent and how the item answered, for --json.
nlohmann::json SentJson(const HostItem &item, const SetSent &sent, const ItemStatus &set,
                        bool dryRun, size_t heldBack) {
  nlohmann::json j = {{"operation", Hex32(sent.operation)}};
  if (sent.value) {
    j["value"] = ValueJson(item.info, *sent.value);
  } else {
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto &[subId, value] : sent.subItems)
      pairs.push_back({{"subId", subId}, {"value", value}});
    j["subItems"] = pairs;
  }
  j.update(ResultJson(set.result));
  j["reachedHardware"] = !dryRun;
  if (dryRun) j["heldBackWrites"] = heldBack;
  return j;
}

// Answers a host counts as refusals: the item failed, did not answer or does not do it.
int StatusFor(const ItemStatus &s) {
  return ResultSucceeded(s.result) ? kExitSuccess : kExitRefused;
}

}  // namespace

std::string DefaultPluginPath() { return LibraryBesideProgram("libbrellis.so"); }

int RunWithPlugin(const HostOptions &options, StateAccess access,
                  const std::function<int(const PluginHost &, nlohmann::json &document)> &command) {
  return Run(options, access, command);
}

size_t CountItems(const HostOptions &options) {
  HostOptions quiet = options;
  quiet.json = false;  // the caller prints the count its own way
  size_t count = 0;
  Run(quiet, StateAccess::Reads, [&](const PluginHost &plugin, nlohmann::json &) {
    count = plugin.Items().size();
    return kExitSuccess;
  });
  return count;
}

int ListItems(const HostOptions &options, bool readValues) {
  return Run(options, StateAccess::Reads, [&](const PluginHost &plugin, nlohmann::json &document) {
    std::vector<ItemRow> rows;
    for (const auto &item : plugin.Items()) {
      ItemRow row{&item, std::nullopt, {}};
      if (readValues) row.status = item.Get(&row.block);
      if (ReplayDiverged()) break;
      rows.push_back(std::move(row));
    }
    if (options.json) {
      document = nlohmann::json::array();
      for (const auto &row : rows)
        document.push_back(ItemJson(row.item->info, row.status, row.block));
    } else {
      if (!ReplayDiverged())
        std::printf("%zu items registered on %s\n\n", rows.size(),
                    DriverInUse(options.driver.driver, options.driver.allowWrites).c_str());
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
      options, StateAccess::Writes,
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

namespace {

// The generated documents in the tree are the default board's; another run's say which board
// they describe.
std::string BoardListed(const HostOptions &options) {
  const bool defaultBoard =
      options.driver.driver == "sim" && options.board.empty() && options.boardState.empty();
  return defaultBoard ? "the default simulated board"
                      : DriverInUse(options.driver.driver, options.driver.allowWrites) +
                            (options.board.empty() ? "" : " (profile " + options.board + ")");
}

}  // namespace

int PrintCatalogue(const HostOptions &options) {
  if (options.json) throw UsageError("--markdown and --json: choose one");
  return Run(options, StateAccess::Reads, [&](const PluginHost &plugin, nlohmann::json &) {
    std::vector<std::string> problems = PrintItemCatalogue(plugin.Items(), BoardListed(options));
    for (const std::string &problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    return problems.empty() ? kExitSuccess : kExitRefused;
  });
}

int PrintRangesHeader(const HostOptions &options) {
  if (options.json) throw UsageError("--c-header and --json: choose one");
  return Run(options, StateAccess::Reads, [&](const PluginHost &plugin, nlohmann::json &) {
    PrintItemRangesHeader(plugin.Items(), BoardListed(options));
    return kExitSuccess;
  });
}

int GetItem(const HostOptions &options, uint32_t id) {
  return Run(options, StateAccess::Reads, [&](const PluginHost &plugin, nlohmann::json &document) {
    const HostItem &item = Require(plugin, id);
    std::vector<uint32_t> block;
    ItemStatus s = item.Get(&block);
    if (ReplayDiverged()) return kExitRefused;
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
  return Run(options, StateAccess::Writes, [&](const PluginHost &plugin, nlohmann::json &document) {
    const HostItem &item = Require(plugin, request.id);
    if (IsDataBlockItem(item.info) && !HasSubItemList(item.info))
      throw UsageError("this data-block item cannot be set from the command line");
    const bool block = HasSubItemList(item.info);
    if (block && request.subItems.empty())
      throw UsageError("a data-block item takes SUB=VALUE pairs, not a single value");
    std::optional<uint32_t> value = request.value;
    if (!block && !value && !request.valueText.empty())
      value = ValueInTerms(item.info, request.valueText);
    if (!block && !value) throw UsageError("only a data-block item takes SUB=VALUE pairs");
    std::vector<uint32_t> blockBefore;
    if (block) item.Get(&blockBefore);
    if (ValueRefusal refusal = block ? CheckSubItems(ParseSubItems(blockBefore), request.subItems)
                                     : CheckValue(item.info, *value);
        refusal && !(request.force && refusal.forceable))
      throw UsageError(refusal.why +
                       (refusal.forceable ? "; --force sends it all the same" : ""));
    SetSent sent{value, request.subItems,
                 (request.save ? OPERATION_SAVE : 0u) | (request.apply ? OPERATION_APPLY : 0u),
                 std::nullopt};
    // A ratio item stages or writes by the core selected when it is set.
    if (const HostItem *select = plugin.Find(CoreSelectItemOf(item.info.id)))
      sent.selectedCore = select->Get().value;
    const size_t heldBefore = HeldBackWriteCount();
    ItemStatus set;
    if (block) {
      set = item.SetBlock(SubItemBlock(request.subItems), sent.operation);
    } else {
      set = item.Set(*value, sent.operation);
    }
    const size_t heldBack = HeldBackWriteCount() - heldBefore;
    // What the item holds now, as the next reader will see it.
    std::vector<uint32_t> blockNow;
    ItemStatus now = item.Get(&blockNow);
    if (ReplayDiverged()) return kExitRefused;
    // A dry run's read-back is the plug-in's cache or the untouched hardware: nothing to compare.
    const bool dryRun = options.driver.DryRun();
    const bool setWorked = StatusFor(set) == kExitSuccess;
    ReadBackCheck check;
    if (setWorked && !dryRun) check = CompareReadBack(item.info, sent, now, blockNow);
    char dryRunText[96] = "";
    if (dryRun)
      std::snprintf(dryRunText, sizeof dryRunText,
                    "dry run, nothing reached the hardware (%zu write%s held back), ", heldBack,
                    heldBack == 1 ? "" : "s");
    if (options.json) {
      document = ItemJson(item.info, now, blockNow);
      document["set"] = SentJson(item, sent, set, dryRun, heldBack);
      if (setWorked && !dryRun) {
        document["readBack"] = {{"outcome", ReadBackName(check.outcome)}};
        if (!check.message.empty()) document["readBack"]["message"] = check.message;
      }
    } else {
      PrintItemLine(item, set, (std::string("set, ") + dryRunText).c_str());
      PrintItemLine(item, now, "read back, ", blockNow);
      if (!check.message.empty())
        std::printf("%s: %s\n", ItemWording(item).c_str(), check.message.c_str());
    }
    if (!setWorked) return StatusFor(set);
    return check.Failed() ? kExitRefused : kExitSuccess;
  });
}

int ShowReadings(const HostOptions &options) {
  return Run(options, StateAccess::Reads, [&](const PluginHost &plugin, nlohmann::json &document) {
    std::vector<ItemRow> rows;
    for (const auto &item : plugin.Items())
      if (IsSensorReading(item.info)) {
        ItemStatus reading = item.Get();
        if (ReplayDiverged()) break;
        rows.push_back({&item, reading, {}});
      }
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
  return Run(run, StateAccess::Reads, [&](const PluginHost &plugin, nlohmann::json &) {
    sim::Board &board = sim::board();
    // A live board's readings move a little from one second to the next; the simulated
    // one's do so on its virtual clock.
    if (options.driver.Is(DriverKind::Sim)) board.Get<sim::HardwareMonitor>().SetDrift(true);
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
  return Run(options, StateAccess::Writes, [&](const PluginHost &plugin, nlohmann::json &) {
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
