// Benchmarks of the flash library against the default simulated board: a check call (secure
// load of the whole capsule and the dry run) and a full update of an unchanged image.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "sim/board.h"
#include "sim/flash/spi_flash.h"
#include "tarnfeld/flash_library.h"

namespace {

std::vector<uint8_t> CapsuleOfInstalledImage() {
  std::vector<uint8_t> capsule(TELM_CAPSULE_SIZE, 0);
  TELM_WriteCapsuleHeader(capsule.data());
  auto image = sim::board().Get<sim::SpiFlash>().Contents();
  std::memcpy(&capsule[TELM_CAPSULE_HEADER_SIZE], image.data(), image.size());
  return capsule;
}

using CallFn = TELM_ImageCall;

void FlashCall(benchmark::State &state, bool update) {
  sim::InstallDefaultBoard(sim::board());
  void *handle = dlopen(TARNFELD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    state.SkipWithError(dlerror());
    return;
  }
  auto check = reinterpret_cast<CallFn>(dlsym(handle, "TELM_check_bios_image"));
  auto write = reinterpret_cast<CallFn>(dlsym(handle, "TELM_update_bios_firmware"));
  *static_cast<uint32_t *>(dlsym(handle, "TELM_caller_id")) = 0x0100;
  std::vector<uint8_t> capsule = CapsuleOfInstalledImage();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<uint8_t> copy = capsule;  // the library writes into the capsule it is given
    sim::board().log.Clear();
    state.ResumeTiming();
    uint32_t result = check(copy.data(), 0, 0);
    if (update && result == 0) result = write(copy.data(), 0, 0);
    if (result != 0) {
      state.SkipWithError("flash call failed");
      break;
    }
  }
  dlclose(handle);
}

void CheckCall(benchmark::State &state) { FlashCall(state, false); }
void CheckThenUpdateUnchangedImage(benchmark::State &state) { FlashCall(state, true); }

BENCHMARK(CheckCall)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckThenUpdateUnchangedImage)->Unit(benchmark::kMillisecond);

}  // namespace
