// brellis-host: loads the plug-in against the board of the chosen driver (the simulated
// board unless told otherwise), as a host program would, and lists, reads or sets its
// registered items.
#include <algorithm>
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/brellis-host/host_command_line.h"
#include "tools/brellis-host/host_commands.h"
#include "tools/brellis-host/host_page.h"
#include "tools/brellis-host/profiles/profile_commands.h"
#include "tools/brellis-host/service/serve_command.h"
#include "tools/brellis-host/transaction/set_transaction.h"
#include "tools/shared/board_profile_option.h"
#include "tools/shared/command_line.h"
#include "tools/shared/command_table.h"
#include "tools/shared/driver_session.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/json_output.h"
#include "tools/shared/number_parser.h"

namespace tools {
namespace {

using Context = HostCommandLine;

// The tool's options, as the rows below name them.
enum : OptionSet {
  kLibrary = 1 << 0,
  kBoard = 1 << 1,
  kBoardState = 1 << 2,
  kNoWait = 1 << 3,
  kTrace = 1 << 4,
  kJson = 1 << 5,
  kCost = 1 << 6,
  kDriver = 1 << 7,
  kRecord = 1 << 8,
  kRoot = 1 << 9,
  kAllowWrites = 1 << 10,
  kForceBoard = 1 << 11,
};
// What every command that loads the plug-in takes: the plug-in, the board and its driver.
constexpr OptionSet kWithPlugin = kLibrary | kBoard | kBoardState | kNoWait | kTrace | kJson |
                                  kDriver | kRecord | kRoot | kAllowWrites | kForceBoard;

constexpr ToolOption kToolOptions[] = {
    {"--library", kLibrary},   {"--board", kBoard},   {"--board-state", kBoardState},
    {"--no-wait", kNoWait, kBoardState},              {"--trace", kTrace},
    {"--json", kJson},         {"--cost", kCost},     {"--driver", kDriver},
    {"--record", kRecord},     {"--root", kRoot},     {"--allow-writes", kAllowWrites},
    {"--force-board", kForceBoard},
};

void AddOptions(CLI::App &app, Context &c) {
  HostOptions &options = c.options;
  app.add_option("--library", options.library,
                 "The plug-in (default: ../lib/libbrellis.so beside this program's directory)");
  AddBoardProfileOption(app, options.board);
  app.add_option("--board-state", options.boardState,
                 "Simulated board: start from the firmware variables and device settings kept in "
                 "this JSON file, if it exists, and keep them there afterwards")
      ->check(FileName());
  app.add_flag("--no-wait", options.noWait,
               "When another run holds the --board-state file, stop at once (exit 2) instead "
               "of waiting for it");
  app.add_flag("--trace", options.trace, "Print the plug-in's debug trace on standard error");
  app.add_flag("--json", options.json, "Print one JSON document instead of text");
  app.add_flag("--cost", c.cost,
               "With list: each item's modelled time on the real board (load, first and next "
               "GetItem, SetItem) instead of its value");
  AddDriverOptions(app, options.driver);
}

int List(Context &c) {
  if (c.cost && (c.noValues || c.markdown))
    throw UsageError(std::string("--cost and ") + (c.markdown ? "--markdown" : "--no-values") +
                     ": choose one");
  if (c.markdown && c.cHeader) throw UsageError("--markdown and --c-header: choose one");
  if (c.cost && c.cHeader) throw UsageError("--cost and --c-header: choose one");
  if (c.markdown) return PrintCatalogue(c.options);
  if (c.cHeader) return PrintRangesHeader(c.options);
  if (c.cost) return ListItemCosts(c.options);
  return ListItems(c.options, !c.noValues);
}

void SetArguments(CLI::App &command, Context &c) {
  command
      .add_option("ID", c.id,
                  "Item id, up to eight hexadecimal digits; or the first of several ID=VALUE "
                  "pairs (ID.offset=VALUE for a sub-item), sent in order as one transaction")
      ->required();
  command.add_option("VALUE", c.values,
                     "The value: a scale position, an option index or a reading's quantity "
                     "(decimal, or hexadecimal after 0x), or in the item's terms (Auto, on, x48, "
                     "1250mV, -75mV); for a data-block item one SUB=VALUE pair per "
                     "sub-item to change (sub-item id and position); after an ID=VALUE pair, "
                     "more pairs");
  command.add_flag("--save", c.save, "Store it in its persistent home (OPERATION_SAVE)");
  command.add_flag("--apply", c.apply, "Apply it to the running hardware (OPERATION_APPLY)");
  command.add_flag("--force", c.force, "Send a value outside the item's range all the same");
  command.add_option("--backup", c.options.backup,
                     "With several ID=VALUE pairs: where to save the settings they change, "
                     "before they are sent (default: beside --board-state)");
}

int Set(Context &c) {
  if (c.id.find('=') != std::string::npos) {
    std::vector<SetPair> pairs{ParseSetPair(c.id)};
    for (const auto &pair : c.values) pairs.push_back(ParseSetPair(pair));
    return SetItems(c.options, pairs, c.save, c.apply, c.force);
  }
  SetRequest request{RequireItemId(c.id, "ID"), {}, {}, c.save, c.apply, c.force};
  if (c.values.empty()) throw UsageError("VALUE is missing: set ID VALUE, or ID=VALUE");
  if (c.values.size() == 1 && c.values[0].find('=') == std::string::npos) {
    request.valueText = c.values[0];
    return SetItem(c.options, request);
  }
  // Sub-items given by name or with values in their terms ("offset=-75mV") are the pairs
  // ID.offset=-75mV, which the transaction resolves against the item.
  bool numbers = true;
  for (const auto &pair : c.values) numbers = numbers && ParseSubItemPair(pair);
  if (!numbers) {
    std::vector<SetPair> pairs;
    for (const auto &pair : c.values) pairs.push_back(ParseSetPair(c.id + "." + pair));
    return SetItems(c.options, pairs, c.save, c.apply, c.force);
  }
  for (const auto &pair : c.values) request.subItems.push_back(RequireSubItemPair(pair, "VALUE"));
  return SetItem(c.options, request);
}

void ServeArguments(CLI::App &command, Context &c) {
  command.add_option("--listen", c.listen,
                     "Listen on ADDR:PORT (numeric address; default 127.0.0.1:9710, this "
                     "machine only; port 0: any free port)");
  command.add_option("--interval", c.serve.intervalSeconds,
                     "Seconds between two samples (at least 0.2)")
      ->capture_default_str();
  command.add_option("--history", c.serve.historySeconds,
                     "Seconds of samples kept for /api/history and the page's charts")
      ->capture_default_str();
  command.add_option("--items", c.serveItems,
                     "More items to sample and serve, by id (comma-separated or repeated)")
      ->delimiter(',');
  command.add_option("--board-label", c.serve.boardLabel,
                     "The board label of every metric (default: the board's model)");
  command.add_option("--max-connections", c.maxConnections,
                     "Connections open at once from all clients; more wait for a place")
      ->capture_default_str();
  command.add_option("--max-connections-per-address", c.maxPerAddress,
                     "Connections open at once from one client address (a reverse proxy is "
                     "one); more are closed at once")
      ->capture_default_str();
}

int ServeCommand(Context &c) {
  if (!c.listen.empty()) c.serve.listen = ParseListenAddress(c.listen);
  for (const auto &id : c.serveItems) c.serve.items.push_back(RequireItemId(id, "--items"));
  c.serve.limits.maxConnections = RequireNumber(c.maxConnections, "--max-connections");
  if (c.serve.limits.maxConnections < 1 || c.serve.limits.maxConnections > 4096)
    throw UsageError("--max-connections: between 1 and 4096");
  const size_t perAddress = RequireNumber(c.maxPerAddress, "--max-connections-per-address");
  if (perAddress < 1 || perAddress > 4096)
    throw UsageError("--max-connections-per-address: between 1 and 4096");
  // One address can take at most all the places there are.
  c.serve.limits.maxConnectionsPerAddress = std::min(perAddress, c.serve.limits.maxConnections);
  return Serve(c.options, c.serve);
}

// Each row: name, help, its own arguments, the tool's options it uses, the files it reads and
// writes (its arguments' names), whether it asks before writing, and what runs it.
constexpr Command<Context> kCommands[] = {
    {"list", "List the registered items with their values (default)",
     [](CLI::App &command, Context &c) {
       command.add_flag("--no-values", c.noValues, "Describe the items without reading them");
       command.add_flag("--markdown", c.markdown,
                        "Print the item catalogue for host authors (docs/items.md) in Markdown");
       command.add_flag("--c-header", c.cHeader,
                        "Print each item's range, scale and unit as a C header "
                        "(include/brellis/item_ranges.h)");
     },
     kWithPlugin | kCost, "", "", false, List},
    {"get", "Read one item",
     [](CLI::App &command, Context &c) {
       command.add_option("ID", c.id, "Item id, up to eight hexadecimal digits")->required();
     },
     kWithPlugin, "", "", false,
     [](Context &c) { return GetItem(c.options, RequireItemId(c.id, "ID")); }},
    {"set", "Set one item, then read it back; or ID=VALUE pairs, in order, as one transaction",
     SetArguments, kWithPlugin, "", "--backup", false, Set},
    {"save", "Save every setting of the board to a profile file",
     [](CLI::App &command, Context &c) {
       command.add_option("FILE", c.profile, "The profile to write (JSON)")
           ->required()
           ->check(FileName());
       command
           .add_option("--items", c.saveItems,
                       "Only these settings: item ids, or groups as two hexadecimal digits (03)")
           ->delimiter(',');
     },
     kWithPlugin, "", "FILE", false,
     [](Context &c) { return SaveProfile(c.options, c.profile, c.saveItems); }},
    {"diff",
     "Show what applying a profile would change; exit 1 when something differs "
     "(--force-board: a profile saved on another board); with two profiles, how they differ",
     [](CLI::App &command, Context &c) {
       command.add_option("FILE", c.profile, "A profile written by save")->required();
       command.add_option("OTHER", c.otherProfile,
                          "A second profile: the two files compared, without a board");
     },
     kWithPlugin, "FILE OTHER", "", false,
     [](Context &c) {
       return c.otherProfile.empty() ? DiffProfile(c.options, c.profile)
                                     : DiffProfileFiles(c.options, c.profile, c.otherProfile);
     }},
    {"apply",
     "Apply a profile as one transaction: checked whole, read back, rolled back on failure "
     "(--force-board: a profile saved on another board)",
     [](CLI::App &command, Context &c) {
       command.add_option("FILE", c.profile, "A profile written by save")->required();
       command.add_flag("--dry-run", c.dryRun, "Print the writes in order and touch nothing");
       command.add_option("--backup", c.options.backup,
                          "Where to save the settings it changes, before it writes (default: "
                          "beside --board-state)");
     },
     kWithPlugin, "FILE", "--backup", false,
     [](Context &c) { return ApplyProfile(c.options, c.profile, c.dryRun); }},
    {"sensors", "Show the readings in their units, with their limits", nullptr, kWithPlugin, "",
     "", false, [](Context &c) { return ShowReadings(c.options); }},
    {"watch", "Show the readings and refresh them once a second until interrupted",
     [](CLI::App &command, Context &c) {
       command.add_option("--count", c.count, "Stop after this many refreshes (0: never)");
     },
     kWithPlugin, "", "", false,
     [](Context &c) { return WatchReadings(c.options, RequireNumber(c.count, "--count")); }},
    {"serve",
     "Sample the readings once per interval and serve them over HTTP: Prometheus metrics, JSON "
     "and a live page (docs/monitoring.md)",
     // It answers in JSON over HTTP, so --json has nothing to change.
     ServeArguments, kWithPlugin & ~kJson, "", "", false, ServeCommand},
};

ToolFiles Files(const Context &c) {
  return {{{"--board", c.options.board}, {"--driver replay:", c.options.driver.ReplayFile()}},
          {{"--board-state", c.options.boardState}},
          {{"--record", c.options.driver.record}}};
}

int Version(Context &c) {
  // Counting the items writes no file: no board state saved, no recording made.
  HostOptions counting = c.options;
  counting.boardState.clear();
  counting.driver.record.clear();
  const size_t items = CountItems(counting);
  if (c.options.json)
    PrintJson({{"program", ProgramName()}, {"version", PackageVersion()}, {"items", items}});
  else
    std::printf("%s %s\nThe plug-in registers %zu items on %s.\n", ProgramName(),
                PackageVersion(), items,
                DriverInUse(c.options.driver.driver, c.options.driver.allowWrites).c_str());
  return kExitSuccess;
}

constexpr Tool<Context> kTool = {
    "brellis-host",
    [](int argc, char **argv) {
      return "Loads the plug-in against " + DriverInUse(argc, argv) +
             " and lists, reads or sets its items.";
    },
    AddOptions, kToolOptions, 0, kCommands, "list", Files, nullptr, Version, kHostPageSections};

}  // namespace
}  // namespace tools

int main(int argc, char **argv) { return tools::RunTool(tools::kTool, argc, argv); }
