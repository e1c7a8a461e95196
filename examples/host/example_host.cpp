// A host program for the plug-in on the simulated board: list the items, save one, show
// what the save did on the board.
#include <dlfcn.h>

#include <cstdio>

#include "brellis/item_model.h"
#include "sim/board.h"
#include "sim/host_standin.h"

int main() {
  sim::Board &board = sim::board();
  sim::InstallDefaultBoard(board);  // before the load: the constructors read the board
  void *plugin = dlopen(BRELLIS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (!plugin) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", dlerror());
    return 1;
  }

  const host::RegisteredItem *fastBoot = nullptr;
  for (const host::RegisteredItem &item : host::Registered()) {
    ItemDescriptor d{};
    item.getInfo(&d);
    std::printf("%08X  %s\n", d.id, d.name ? d.name : "(header)");
    if (d.id == 0x10080003) fastBoot = &item;
  }
  if (!fastBoot) {
    std::fprintf(stderr, "no item 10080003\n");
    return 1;
  }

  size_t before = board.log.Entries().size();
  ItemStatus status{};
  status.value = 1;
  status.operation = OPERATION_SAVE;
  fastBoot->setItem(&status);
  std::printf("saved 10080003 = 1: result %d\n", status.result);
  std::printf("%s", board.log.Dump(before).c_str());

  dlclose(plugin);
  return status.result == RESULT_DONE ? 0 : 1;
}
