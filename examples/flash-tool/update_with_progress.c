/* A flash tool in plain C on the simulated board: load the flash library, check a capsule of
 * the installed image with one byte changed, then update with it, showing the library's
 * progress from its step notifications and its block count. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "boardsim/board_setup.h"
#include "tarnfeld/flash_library.h"

#define CHANGED_OFFSET 0x700000u /* inside an area the update compares and writes */

struct Progress {
  const uint32_t *blockCount; /* the library's TELM_block_count: counted down by the update */
  uint32_t blocksToWrite;     /* what the check counted */
  unsigned erased, written;
  unsigned shown; /* the last quarter shown */
};

static void ShowStep(uint64_t hook, const uint8_t *stepRecord, void *context) {
  struct Progress *progress = context;
  FlashStepRecord step = TELM_DecodeStepRecord(stepRecord);
  (void)hook;
  switch (step.command) {
    case TELM_STEP_BEGIN:
      printf("begin\n");
      break;
    case TELM_STEP_ERASE:
      ++progress->erased;
      break;
    case TELM_STEP_WRITE: {
      ++progress->written;
      /* The update counts TELM_block_count down from what the check counted. */
      uint32_t done = progress->blocksToWrite - *progress->blockCount;
      unsigned quarter = progress->blocksToWrite ? 4u * done / progress->blocksToWrite : 4u;
      if (quarter > progress->shown) {
        progress->shown = quarter;
        printf("%3u%%: writing 0x%08X (%u bytes), %u blocks left\n", 25u * quarter,
               (unsigned)step.offset, (unsigned)step.length, (unsigned)*progress->blockCount);
      }
      break;
    }
    case TELM_STEP_END:
      printf("end\n");
      break;
    case TELM_STEP_NONE: /* a check's notice for each area: nothing written yet */
    default:
      break;
  }
}

int main(void) {
  boardsim_install_default_board();
  void *library = dlopen(TARNFELD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "cannot load the flash library: %s\n", dlerror());
    return 2;
  }
  /* dlsym hands out object pointers; the calls are converted as POSIX allows. */
  TELM_ImageCall check, update;
  *(void **)&check = dlsym(library, "TELM_check_bios_image");
  *(void **)&update = dlsym(library, "TELM_update_bios_firmware");
  uint32_t *callerId = dlsym(library, "TELM_caller_id");
  const uint32_t *blockCount = dlsym(library, "TELM_block_count");
  const char *message = dlsym(library, "TELM_message");
  if (!check || !update || !callerId || !blockCount || !message) {
    fprintf(stderr, "not the flash library\n");
    return 2;
  }

  uint8_t *capsule = malloc(TELM_CAPSULE_SIZE);
  if (!capsule) return 2;
  TELM_WriteCapsuleHeader(capsule);
  uint8_t *image = capsule + TELM_CAPSULE_HEADER_SIZE;
  if (boardsim_read_flash(image, TELM_FLASH_SIZE) != TELM_FLASH_SIZE) {
    fprintf(stderr, "the board has no 16 MiB flash\n");
    return 2;
  }
  const uint8_t changed = image[CHANGED_OFFSET] ^ 0x5A;
  image[CHANGED_OFFSET] = changed;

  struct Progress progress = {blockCount, 0, 0, 0, 0};
  boardsim_set_step_hook(ShowStep, &progress);
  *callerId = TELM_CALLER_ID_LIBRARY_WRITES;
  const uint64_t hook = 1; /* any nonzero value turns the notifications on */
  uint32_t result = check(capsule, hook, 0);
  printf("check: 0x%08X %.128s\n", (unsigned)result, message);
  if (result == TELM_RESULT_SUCCESS) {
    progress.blocksToWrite = *blockCount;
    printf("%u blocks to write at most\n", (unsigned)progress.blocksToWrite);
    result = update(capsule, hook, 0);
    printf("update: 0x%08X %.128s (%u blocks erased, %u written)\n", (unsigned)result, message,
           progress.erased, progress.written);
  }
  boardsim_set_step_hook(NULL, NULL);

  /* The board's flash now holds the changed byte. */
  int flashed = boardsim_read_flash(image, TELM_FLASH_SIZE) == TELM_FLASH_SIZE &&
                image[CHANGED_OFFSET] == changed;
  printf("flash at 0x%06X: %s\n", CHANGED_OFFSET, flashed ? "changed" : "unchanged");
  free(capsule);
  dlclose(library);
  return result == TELM_RESULT_SUCCESS && flashed ? 0 : 1;
}
