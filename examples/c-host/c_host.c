/* A host program in plain C for the plug-in on the simulated board: set the board up (the
 * default board, or the board profile named on the command line), load the plug-in, list
 * what it registered, read the CPU temperature and save one setting, checking the value first
 * (brellis/item_ranges.h: the plug-in stores what it is given). The same source builds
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
#include "brellis/item_ranges.h"

#define CPU_TEMPERATURE 0x06030012u
#define FAST_BOOT 0x10080003u

/* The registered item `id`: its callbacks and its live descriptor. */
static int FindItem(uint32_t id, BoardsimRegisteredItem *found, ItemDescriptor *descriptor) {
  size_t count = boardsim_registered_count();
  for (size_t i = 0; i < count; ++i) {
    BoardsimRegisteredItem item;
    ItemDescriptor d = {0};
    if (boardsim_registered_item(i, &item) != 0) return 0;
    item.getInfo(&d);
    if (d.id == id) {
      *found = item;
      *descriptor = d;
      return 1;
    }
  }
  return 0;
}

/* A quantity with one decimal, by the item's scale in the ranges table (a temperature counts
 * 0.1 degrees C, signed): "-5.0", "45.0". */
static void PrintQuantity(uint32_t id, uint32_t value) {
  const BrellisItemRange *range = BrellisFindItemRange(id);
  if (!range) {
    printf("%u", (unsigned)value);
    return;
  }
  int64_t quantity = range->isSigned ? (int64_t)(int32_t)value : (int64_t)value;
  int64_t tenths = quantity * 10 * range->scaleMultiply / range->scaleDivide;
  int64_t magnitude = tenths < 0 ? -tenths : tenths;
  printf("%s%lld.%lld", tenths < 0 ? "-" : "", (long long)(magnitude / 10),
         (long long)(magnitude % 10));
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
  ItemDescriptor d;
  ItemStatus status = {0};
  if (FindItem(CPU_TEMPERATURE, &item, &d)) {
    item.getItem(&status);
    printf("CPU temperature: result %d, ", (int)status.result);
    PrintQuantity(d.id, status.value);
    printf(" degrees C\n");
    failed |= (status.result & ~RESULT_IS_DEFAULT) != RESULT_DONE; /* also -1: no answer */
  } else {
    fprintf(stderr, "no item %08X\n", (unsigned)CPU_TEMPERATURE);
    failed = 1;
  }

  if (FindItem(FAST_BOOT, &item, &d)) {
    /* The plug-in would store 7 in the two-option setting: the host checks first. */
    const uint32_t values[] = {7, 1};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
      if (!BrellisValueAllowed(&d, values[i])) {
        printf("refused %08X = %u: the item takes 0 to %u\n", (unsigned)FAST_BOOT,
               (unsigned)values[i], (unsigned)(d.count - 1));
        continue;
      }
      ItemStatus save = {0};
      save.value = values[i];
      save.operation = OPERATION_SAVE;
      item.setItem(&save);
      printf("saved %08X = %u: result %d\n", (unsigned)FAST_BOOT, (unsigned)values[i],
             (int)save.result);
      failed |= save.result != RESULT_DONE;
    }
  } else {
    fprintf(stderr, "no item %08X\n", (unsigned)FAST_BOOT);
    failed = 1;
  }

  ClosePlugin(plugin);
  return failed;
}
