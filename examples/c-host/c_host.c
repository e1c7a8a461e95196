/* A host program in plain C for the plug-in on the simulated board: set the board up (the
 * default board, or the board profile named on the command line), load the plug-in, list
 * what it registered, read the CPU temperature and save one setting. The same source builds
 * for Linux and, with mingw-w64, for Windows (docs/windows.md). */
#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
/* brellis.dll, found beside the program or on PATH. */
#define OpenPlugin() ((void *)LoadLibraryA(BRELLIS_PLUGIN))
#define ClosePlugin(plugin) FreeLibrary((HMODULE)(plugin))
#define LoadError() "LoadLibrary failed"
#else
#include <dlfcn.h>
#define OpenPlugin() dlopen(BRELLIS_PLUGIN, RTLD_NOW | RTLD_LOCAL)
#define ClosePlugin(plugin) dlclose(plugin)
#define LoadError() dlerror()
#endif

#include "boardsim/board_setup.h"
#include "boardsim/host_standin.h"
#include "brellis/item_model.h"

#define CPU_TEMPERATURE 0x06030012u
#define FAST_BOOT 0x10080003u

static int FindItem(uint32_t id, BoardsimRegisteredItem *found) {
  size_t count = boardsim_registered_count();
  for (size_t i = 0; i < count; ++i) {
    BoardsimRegisteredItem item;
    ItemDescriptor d = {0};
    if (boardsim_registered_item(i, &item) != 0) return 0;
    item.getInfo(&d);
    if (d.id == id) {
      *found = item;
      return 1;
    }
  }
  return 0;
}

int main(int argc, char **argv) {
  /* Before the load: the plug-in's constructors already read the board. */
  if (argc > 1) {
    char error[512];
    if (boardsim_load_board_profile(argv[1], error, sizeof error) != 0) {
      fprintf(stderr, "cannot use the board profile: %s\n", error);
      return 1;
    }
  } else {
    boardsim_install_default_board();
  }

  void *plugin = OpenPlugin();
  if (!plugin) {
    fprintf(stderr, "cannot load the plug-in: %s\n", LoadError());
    return 1;
  }
  printf("%u items registered\n", (unsigned)boardsim_registered_count());

  int failed = 0;
  BoardsimRegisteredItem item;
  ItemStatus status = {0};
  if (FindItem(CPU_TEMPERATURE, &item)) {
    item.getItem(&status);
    /* A temperature is a signed count of 0.1 degrees C in the unsigned value word. */
    int32_t tenths = (int32_t)status.value;
    uint32_t magnitude = tenths < 0 ? 0u - status.value : status.value;
    printf("CPU temperature: result %d, %s%u.%u degrees C\n", (int)status.result,
           tenths < 0 ? "-" : "", (unsigned)(magnitude / 10), (unsigned)(magnitude % 10));
    failed |= (status.result & ~RESULT_IS_DEFAULT) != RESULT_DONE; /* also -1: no answer */
  } else {
    fprintf(stderr, "no item %08X\n", (unsigned)CPU_TEMPERATURE);
    failed = 1;
  }

  if (FindItem(FAST_BOOT, &item)) {
    ItemStatus save = {0};
    save.value = 1;
    save.operation = OPERATION_SAVE;
    item.setItem(&save);
    printf("saved %08X = 1: result %d\n", (unsigned)FAST_BOOT, (int)save.result);
    failed |= save.result != RESULT_DONE;
  } else {
    fprintf(stderr, "no item %08X\n", (unsigned)FAST_BOOT);
    failed = 1;
  }

  ClosePlugin(plugin);
  return failed;
}
