// The smallest host set-up: a board, the plug-in loaded on it, its registration traced.
// Nothing here calls the host stand-in; the plug-in finds Register there all the same.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "sim/board.h"

int main() {
  sim::Board &board = sim::board();
  sim::InstallDefaultBoard(board);
  void *plugin = dlopen(BRELLIS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (!plugin) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", dlerror());
    return 1;
  }
  int registered = 0;
  for (const std::string &line : board.system.debugOutput)
    if (line.rfind("register item ", 0) == 0) ++registered;
  std::printf("%d items registered\n", registered);
  dlclose(plugin);
  return registered > 0 ? 0 : 1;
}
