// A flash tool on the simulated board: load the flash library, check a capsule of the
// installed image and show each step the library hands to the hook.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/board.h"
#include "sim/flash/spi_flash.h"
#include "tarnfeld/flash_library.h"

int main() {
  sim::Board &board = sim::board();
  sim::InstallDefaultBoard(board);
  void *library = dlopen(TARNFELD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load the flash library: %s\n", dlerror());
    return 2;
  }
  auto check = reinterpret_cast<TELM_ImageCall>(dlsym(library, "TELM_check_bios_image"));
  auto *callerId = static_cast<uint32_t *>(dlsym(library, "TELM_caller_id"));
  auto *blockCount = static_cast<uint32_t *>(dlsym(library, "TELM_block_count"));
  auto *message = static_cast<const char *>(dlsym(library, "TELM_message"));
  if (!check || !callerId || !blockCount || !message) {
    std::fprintf(stderr, "not the flash library\n");
    return 2;
  }

  std::vector<uint8_t> capsule(TELM_CAPSULE_SIZE);
  TELM_WriteCapsuleHeader(capsule.data());
  std::vector<uint8_t> image = board.Get<sim::SpiFlash>().Contents();
  std::memcpy(capsule.data() + TELM_CAPSULE_HEADER_SIZE, image.data(), TELM_FLASH_SIZE);

  // The driver library hands the hook value and the step record to SEG32_CALLBACK; the
  // simulated board passes them on here.
  board.onStepCallback = [&](const sim::StepCallbackRecord &call) {
    FlashStepRecord step = TELM_DecodeStepRecord(call.record.data());
    std::printf("step 0x%02X at 0x%08X: %u blocks counted\n", step.command, step.offset,
                *blockCount);
  };
  *callerId = TELM_CALLER_ID_LIBRARY_WRITES;
  uint32_t result = check(capsule.data(), /*hook=*/1, 0);
  board.onStepCallback = nullptr;
  std::printf("check: 0x%08X %.128s (at most %u blocks to write)\n", result, message, *blockCount);
  dlclose(library);
  return result == TELM_RESULT_SUCCESS ? 0 : 1;
}
