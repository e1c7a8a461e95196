/* A host in C that is its own host library: it defines Register, which the plug-in calls
 * once per item while it loads, instead of linking the host stand-in. The plug-in finds
 * Register among the program's dynamic symbols, so the program exports it: link with
 * -rdynamic (or -Wl,--export-dynamic-symbol=Register; in CMake, ENABLE_EXPORTS). */
#include <dlfcn.h>
#include <stdio.h>

#include "boardsim/board_setup.h"
#include "brellis/item_model.h"

static unsigned registered, named;

int32_t Register(ItemGetInfoCallback getInfo, ItemGetItemCallback getItem,
                 ItemSetItemCallback setItem) {
  ItemDescriptor d = {0};
  (void)getItem;
  (void)setItem;
  getInfo(&d);
  ++registered;
  if (d.name) ++named;
  return 1;
}

int main(void) {
  boardsim_install_default_board();
  void *plugin = dlopen(BRELLIS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (!plugin) {
    fprintf(stderr, "cannot load the plug-in: %s\n", dlerror());
    return 1;
  }
  printf("%u items registered, %u with a name\n", registered, named);
  dlclose(plugin);
  return registered > 0 ? 0 : 1;
}
