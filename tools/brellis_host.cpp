// brellis-host: loads the plug-in against the simulated board, as a host program would,
// and lists, reads or sets its registered items.
#include <dlfcn.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/item_model.h"
#include "sim/board.h"
#include "sim/host_standin.h"
#include "tools/item_text.h"

namespace {

std::string DefaultLibraryPath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "libbrellis.so";
  return (exe.parent_path().parent_path() / "lib" / "libbrellis.so").string();
}

struct Item {
  host::RegisteredItem callbacks;
  ItemDescriptor info{};
};

ItemStatus GetStatus(const Item &item) {
  ItemStatus s{};
  item.callbacks.getItem(&s);
  return s;
}

void PrintTable(const std::vector<Item> &items, bool withValues) {
  std::printf("%-10s  %-40s  %12s  %-26s  %-16s  %s\n", "ID", "NAME", "VALUE", "MEANING",
              "RESULT", "RANGE");
  for (const auto &item : items) {
    std::string value = "-", meaning, result = "-";
    if (withValues) {
      ItemStatus s = GetStatus(item);
      result = tools::ResultText(s.result);
      if (s.result != RESULT_NO_ANSWER && s.result != RESULT_NOT_SUPPORTED) {
        value = std::to_string(s.value);
        meaning = tools::ValueMeaning(item.info, s.value);
      }
    }
    std::printf("%08X    %-40s  %12s  %-26s  %-16s  %s\n", item.info.id,
                item.info.name ? item.info.name : "(header)", value.c_str(), meaning.c_str(),
                result.c_str(), tools::RangeText(item.info).c_str());
  }
}

nlohmann::json ItemJson(const Item &item, const std::optional<ItemStatus> &status) {
  nlohmann::json j;
  const ItemDescriptor &d = item.info;
  j["id"] = d.id;
  j["name"] = d.name ? d.name : "";
  j["flags"] = d.flags;
  j["defaultValue"] = d.defaultValue;
  j["minimum"] = d.minimum;
  j["step"] = d.step;
  j["count"] = d.count;
  j["lowLimit"] = d.lowLimit;
  j["highLimit"] = d.highLimit;
  if (d.options) {
    nlohmann::json options = nlohmann::json::array();
    for (uint32_t i = 0; i < d.count; ++i) options.push_back(d.options[i] ? d.options[i] : nullptr);
    j["options"] = options;
  }
  if (status) {
    j["result"] = status->result;
    j["value"] = status->value;
    j["meaning"] = tools::ValueMeaning(d, status->value);
  }
  return j;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Loads the plug-in against the simulated board and lists, reads or sets its items."};
  std::string library = DefaultLibraryPath();
  bool trace = false, json = false;
  app.add_option("--library", library, "path of libbrellis.so")->capture_default_str();
  app.add_flag("--trace", trace, "print the library's debug trace after the run");
  app.add_flag("--json", json, "print machine-readable JSON instead of a table");
  app.require_subcommand(0, 1);

  auto *list = app.add_subcommand("list", "list the registered items with their values (default)");
  bool noValues = false;
  list->add_flag("--no-values", noValues, "describe the items without reading them");

  auto *get = app.add_subcommand("get", "read one item");
  std::string getId;
  get->add_option("ID", getId, "item id, hexadecimal")->required();

  auto *set = app.add_subcommand("set", "set one item");
  std::string setId;
  uint32_t setValue = 0;
  bool save = false, apply = false;
  set->add_option("ID", setId, "item id, hexadecimal")->required();
  set->add_option("VALUE", setValue, "the value (a position, an option index or a number)")
      ->required();
  set->add_flag("--save", save, "store it in its persistent home (OPERATION_SAVE)");
  set->add_flag("--apply", apply, "apply it to the running hardware (OPERATION_APPLY)");
  CLI11_PARSE(app, argc, argv);

  sim::InstallDefaultBoard(sim::board());
  host::Clear();
  void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "brellis-host: cannot load %s: %s\n", library.c_str(), dlerror());
    return 2;
  }

  std::vector<Item> items;
  for (const auto &r : host::Registered()) {
    Item item{r, {}};
    r.getInfo(&item.info);
    items.push_back(item);
  }
  auto find = [&](const std::string &text) -> const Item * {
    uint32_t id = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    for (const auto &item : items)
      if (item.info.id == id) return &item;
    std::fprintf(stderr, "brellis-host: no registered item %08X\n", id);
    return nullptr;
  };

  int exitCode = 0;
  if (*get || *set) {
    const Item *item = find(*get ? getId : setId);
    if (!item) {
      exitCode = 1;
    } else {
      ItemStatus s{};
      if (*set) {
        s.value = setValue;
        s.operation = (save ? OPERATION_SAVE : 0u) | (apply ? OPERATION_APPLY : 0u);
        item->callbacks.setItem(&s);
      } else {
        item->callbacks.getItem(&s);
      }
      if (json) {
        std::cout << ItemJson(*item, s).dump(2) << "\n";
      } else {
        std::printf("%08X %s: %s%s", item->info.id, item->info.name ? item->info.name : "(header)",
                    *set ? "set, " : "", tools::ResultText(s.result).c_str());
        if (*get && s.result != RESULT_NO_ANSWER && s.result != RESULT_NOT_SUPPORTED)
          std::printf(", value %u %s", s.value, tools::ValueMeaning(item->info, s.value).c_str());
        std::printf("\n");
      }
      if (s.result == RESULT_NO_ANSWER || s.result == RESULT_FAILED) exitCode = 1;
    }
  } else if (json) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto &item : items)
      out.push_back(ItemJson(item, noValues ? std::nullopt : std::optional(GetStatus(item))));
    std::cout << out.dump(2) << "\n";
  } else {
    std::printf("%zu items registered on the simulated board\n\n", items.size());
    PrintTable(items, !noValues);
  }

  if (trace) {
    std::printf("\n-- debug trace --\n");
    for (const auto &line : sim::board().system.debugOutput) std::fputs(line.c_str(), stdout);
  }
  dlclose(handle);
  return exitCode;
}
