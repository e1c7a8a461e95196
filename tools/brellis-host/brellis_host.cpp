// brellis-host: loads the plug-in against the board of the chosen driver (the simulated
// board unless told otherwise), as a host program would, and lists, reads or sets its
// registered items.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "tools/brellis-host/host_commands.h"
#include "tools/brellis-host/profiles/profile_commands.h"
#include "tools/brellis-host/service/serve_command.h"
#include "tools/brellis-host/transaction/set_transaction.h"
#include "tools/shared/board_profile_option.h"
#include "tools/shared/command_line.h"
#include "tools/shared/driver_session.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/number_parser.h"

int main(int argc, char **argv) {
  CLI::App app{"Loads the plug-in against " + tools::DriverInUse(argc, argv) +
               " and lists, reads or sets its items."};
  tools::PrepareApp(app, "brellis-host");
  tools::HostOptions options;
  app.add_option("--library", options.library,
                 "The plug-in (default: ../lib/libbrellis.so beside this program's directory)");
  tools::AddBoardProfileOption(app, options.board);
  app.add_option("--board-state", options.boardState,
                 "Simulated board: start from the firmware variables and device settings kept in "
                 "this JSON file, if it exists, and keep them there afterwards")
      ->check(tools::FileName());
  app.add_flag("--no-wait", options.noWait,
               "When another run holds the --board-state file, stop at once (exit 2) instead "
               "of waiting for it");
  app.add_flag("--trace", options.trace, "Print the plug-in's debug trace on standard error");
  app.add_flag("--json", options.json, "Print one JSON document instead of text");
  bool cost = false;
  app.add_flag("--cost", cost,
               "With list: each item's modelled time on the real board (load, first and next "
               "GetItem, SetItem) instead of its value");
  tools::AddDriverOptions(app, options.driver);
  app.require_subcommand(0, 1);

  auto *list = app.add_subcommand("list", "List the registered items with their values (default)");
  bool noValues = false, markdown = false;
  list->add_flag("--no-values", noValues, "Describe the items without reading them");
  list->add_flag("--markdown", markdown,
                 "Print the item catalogue for host authors (docs/items.md) in Markdown");
  bool cHeader = false;
  list->add_flag("--c-header", cHeader,
                 "Print each item's range, scale and unit as a C header "
                 "(include/brellis/item_ranges.h)");

  auto *get = app.add_subcommand("get", "Read one item");
  std::string getId;
  get->add_option("ID", getId, "Item id, up to eight hexadecimal digits")->required();

  auto *set = app.add_subcommand(
      "set", "Set one item, then read it back; or ID=VALUE pairs, in order, as one transaction");
  std::string setId;
  std::vector<std::string> setValues;
  bool save = false, apply = false, force = false;
  set->add_option("ID", setId,
                  "Item id, up to eight hexadecimal digits; or the first of several ID=VALUE "
                  "pairs (ID.offset=VALUE for a sub-item), sent in order as one transaction")
      ->required();
  set->add_option("VALUE", setValues,
                  "The value: a scale position, an option index or a reading's quantity "
                  "(decimal, or hexadecimal after 0x), or in the item's terms (Auto, on, x48, "
                  "1250mV, -75mV, 100MHz); for a data-block item one SUB=VALUE pair per "
                  "sub-item to change (sub-item id and position); after an ID=VALUE pair, "
                  "more pairs");
  set->add_flag("--save", save, "Store it in its persistent home (OPERATION_SAVE)");
  set->add_flag("--apply", apply, "Apply it to the running hardware (OPERATION_APPLY)");
  set->add_flag("--force", force, "Send a value outside the item's range all the same");

  auto *saveProfile = app.add_subcommand("save", "Save every setting of the board to a profile file");
  std::string profileFile;
  saveProfile->add_option("FILE", profileFile, "The profile to write (JSON)")
      ->required()
      ->check(tools::FileName());
  auto *diff = app.add_subcommand(
      "diff", "Show what applying a profile would change; exit 1 when something differs "
              "(--force-board: a profile saved on another board)");
  diff->add_option("FILE", profileFile, "A profile written by save")->required();
  auto *applyProfile = app.add_subcommand(
      "apply", "Apply a profile as one transaction: checked whole, read back, rolled back on "
               "failure (--force-board: a profile saved on another board)");
  bool dryRun = false;
  applyProfile->add_option("FILE", profileFile, "A profile written by save")->required();
  applyProfile->add_flag("--dry-run", dryRun, "Print the writes in order and touch nothing");

  app.add_subcommand("sensors", "Show the readings in their units, with their limits");
  auto *watch = app.add_subcommand("watch",
                                   "Show the readings and refresh them once a second "
                                   "until interrupted");
  std::string watchCount = "0";
  watch->add_option("--count", watchCount, "Stop after this many refreshes (0: never)");

  auto *serve = app.add_subcommand(
      "serve", "Sample the readings once per interval and serve them over HTTP: Prometheus "
               "metrics, JSON and a live page (docs/monitoring.md)");
  tools::ServeSetup serveSetup;
  std::string listen, maxConnections = "1024";
  std::vector<std::string> serveItems;
  serve->add_option("--listen", listen,
                    "Listen on ADDR:PORT (numeric address; default 127.0.0.1:9710, this "
                    "machine only; port 0: any free port)");
  serve->add_option("--interval", serveSetup.intervalSeconds,
                    "Seconds between two samples (at least 0.2)")
      ->capture_default_str();
  serve->add_option("--history", serveSetup.historySeconds,
                    "Seconds of samples kept for /api/history and the page's charts")
      ->capture_default_str();
  serve->add_option("--items", serveItems,
                    "More items to sample and serve, by id (comma-separated or repeated)")
      ->delimiter(',');
  serve->add_option("--board-label", serveSetup.boardLabel,
                    "The board label of every metric (default: the board's model)");
  serve->add_option("--max-connections", maxConnections,
                    "Connections open at once from all clients (at most 64 from one address); "
                    "more wait for a place")
      ->capture_default_str();

  return tools::RunCommandLine(app, argc, argv, [&] {
    if (cost && (!app.got_subcommand("list") && app.get_subcommands().size() == 1))
      throw tools::UsageError("--cost goes with list only; " +
                              app.get_subcommands().front()->get_name() + " does not use it");
    if (cost && (noValues || markdown))
      throw tools::UsageError(std::string("--cost and ") +
                              (markdown ? "--markdown" : "--no-values") + ": choose one");
    if (*serve) {
      if (!listen.empty()) serveSetup.listen = tools::ParseListenAddress(listen);
      for (const auto &id : serveItems) serveSetup.items.push_back(tools::RequireItemId(id, "--items"));
      serveSetup.limits.maxConnections = tools::RequireNumber(maxConnections, "--max-connections");
      if (serveSetup.limits.maxConnections < 1 || serveSetup.limits.maxConnections > 4096)
        throw tools::UsageError("--max-connections: between 1 and 4096");
      return tools::Serve(options, serveSetup);
    }
    if (app.got_subcommand("sensors")) return tools::ShowReadings(options);
    if (*saveProfile) return tools::SaveProfile(options, profileFile);
    if (*diff) return tools::DiffProfile(options, profileFile);
    if (*applyProfile) return tools::ApplyProfile(options, profileFile, dryRun);
    if (*watch) return tools::WatchReadings(options, tools::RequireNumber(watchCount, "--count"));
    if (*get) return tools::GetItem(options, tools::RequireItemId(getId, "ID"));
    if (*set) {
      if (setId.find('=') != std::string::npos) {
        std::vector<tools::SetPair> pairs{tools::ParseSetPair(setId)};
        for (const auto &pair : setValues) pairs.push_back(tools::ParseSetPair(pair));
        return tools::SetItems(options, pairs, save, apply, force);
      }
      tools::SetRequest request{tools::RequireItemId(setId, "ID"), {}, {}, save, apply, force};
      if (setValues.empty()) throw tools::UsageError("VALUE is missing: set ID VALUE, or ID=VALUE");
      if (setValues.size() == 1 && setValues[0].find('=') == std::string::npos) {
        request.valueText = setValues[0];
        return tools::SetItem(options, request);
      }
      // Sub-items given by name or with values in their terms ("offset=-75mV") are the
      // pairs ID.offset=-75mV, which the transaction resolves against the item.
      bool numbers = true;
      for (const auto &pair : setValues) numbers = numbers && tools::ParseSubItemPair(pair);
      if (!numbers) {
        std::vector<tools::SetPair> pairs;
        for (const auto &pair : setValues) pairs.push_back(tools::ParseSetPair(setId + "." + pair));
        return tools::SetItems(options, pairs, save, apply, force);
      }
      for (const auto &pair : setValues)
        request.subItems.push_back(tools::RequireSubItemPair(pair, "VALUE"));
      return tools::SetItem(options, request);
    }
    if (markdown && cHeader) throw tools::UsageError("--markdown and --c-header: choose one");
    if (cost && cHeader) throw tools::UsageError("--cost and --c-header: choose one");
    if (markdown) return tools::PrintCatalogue(options);
    if (cHeader) return tools::PrintRangesHeader(options);
    if (cost) return tools::ListItemCosts(options);
    return tools::ListItems(options, !noValues);
  });
}
