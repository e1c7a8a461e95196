// Benchmarks of the flash library against the default simulated board: a check call (secure
// load of the whole capsule and the dry run) and a full update of an unchanged image.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "sim/board.h"
#include "sim/flash/spi_flash.h"

namespace {

constexpr uint32_t kHeaderSize = 0x1000;
constexpr uint32_t kCapsuleSize = 0x1001000;
constexpr uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                      0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};

std::vector<uint8_t> CapsuleOfInstalledImage() {
  std::vector<uint8_t> capsule(kCapsuleSize, 0);
  std::memcpy(capsule.data(), kCapsuleGuid, 16);
  uint32_t header = kHeaderSize, size = kCapsuleSize;
  uint16_t offset = kHeaderSize;
  std::memcpy(&capsule[0x10], &header, 4);
  std::memcpy(&capsule[0x18], &size, 4);
  std::memcpy(&capsule[0x1C], &offset, 2);
  auto image = sim::board().Get<sim::SpiFlash>().Contents();
  std::memcpy(&capsule[kHeaderSize], image.data(), image.size());
  return capsule;
}

using CallFn = uint32_t (*)(void *, uint64_t, uint32_t);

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
