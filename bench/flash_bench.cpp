// The flash data path against the simulated board, each next to the floor of its memory
// passes where it has one: a check and an update of a fully changed capsule, a check alone,
// and updates of an unchanged and of a one-byte-changed image.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "flash/flash_plan.h"
#include "sim/board.h"
#include "sim/cost_model.h"
#include "sim/flash/flash_service.h"
#include "sim/flash/spi_flash.h"
#include "tarnfeld/flash_library.h"

namespace {

constexpr uint32_t kCapsuleSize = TELM_CAPSULE_SIZE;
constexpr uint32_t kImageOffset =
    TELM_CAPSULE_HEADER_SIZE;  // where CapsuleOfInstalledImage puts it
constexpr uint32_t kChunk = 0x10000;

// Every memory pass a check plus an update must make, done with the C library and a plain
// loop: the upload copy into the firmware's window and the firmware's copy of each chunk,
// one compare of each compared area per call, and for each block the update writes its copy
// into the data buffer, the checksum pass, the erase fill and the firmware's program copy.
class Floor {
 public:
  Floor(const std::vector<uint8_t> &capsule, std::vector<sim::FlashService::Request> commands)
      : capsule_(capsule),
        commands_(std::move(commands)),
        window_(kChunk),
        firmwareCapsule_(kCapsuleSize),
        dataBuffer_(0x20000),
        flash_(sim::SpiFlash::kSize) {
    std::memcpy(flash_.data(), sim::board().Get<sim::SpiFlash>().Data(), sim::SpiFlash::kSize);
  }

  void Upload() {
    for (uint32_t at = 0; at < kCapsuleSize; at += kChunk) {
      uint32_t n = kCapsuleSize - at < kChunk ? kCapsuleSize - at : kChunk;
      std::memcpy(window_.data(), capsule_.data() + at, n);
      std::memcpy(firmwareCapsule_.data() + at, window_.data(), n);
    }
    benchmark::ClobberMemory();
  }
  void Compare() {
    const uint8_t *image = capsule_.data() + kImageOffset;
    for (const auto &area : flash::kCountedAreas) {
      if (!area.compared) continue;
      for (uint8_t i = 0; i < area.partCount; ++i) {
        const flash::FlashRange &r = area.parts[i];
        benchmark::DoNotOptimize(std::memcmp(image + r.offset, flash_.data() + r.offset, r.length));
      }
    }
  }
  void Blocks() {
    const uint8_t *image = capsule_.data() + kImageOffset;
    for (const auto &c : commands_) {
      if (c.command == sim::FlashService::kErase) {
        std::memset(flash_.data() + c.offset, 0xFF, c.length);
      } else if (c.command == sim::FlashService::kWrite) {
        std::memcpy(dataBuffer_.data(), image + c.offset, c.length);
        uint32_t sum = 0;
        const uint8_t *words = dataBuffer_.data();
        for (uint32_t i = 0; i < c.length / 4; ++i) {
          uint32_t w;
          std::memcpy(&w, words + 4 * i, 4);
          sum += w;
        }
        benchmark::DoNotOptimize(sum);
        std::memcpy(flash_.data() + c.offset, dataBuffer_.data(), c.length);
      }
    }
    benchmark::ClobberMemory();
  }
  // Everything: the check's upload and compares, the update's compares and blocks.
  void All() {
    Upload();
    Compare();
    Compare();
    Blocks();
  }
  // Changed blocks only: each call compares every range it may write block by block (the
  // counted areas, NVRAM halves included, and the record store) instead of area by area.
  void BlockCompares() {
    const uint8_t *image = capsule_.data() + kImageOffset;
    auto compare = [&](uint32_t offset, uint32_t length) {
      for (uint32_t at = offset; at < offset + length; at += 0x1000)
        benchmark::DoNotOptimize(std::memcmp(image + at, flash_.data() + at, 0x1000));
    };
    for (const auto &area : flash::kCountedAreas)
      for (uint8_t i = 0; i < area.partCount; ++i) compare(area.parts[i].offset, area.parts[i].length);
    compare(flash::kRecordStore.offset, flash::kRecordStore.length);
  }
  void AllChangedBlocks() {
    Upload();
    BlockCompares();
    BlockCompares();
    Blocks();
  }
  // The narrowest floor: what the check alone cannot avoid.
  void UploadAndOneCompare() {
    Upload();
    Compare();
  }

 private:
  const std::vector<uint8_t> &capsule_;
  std::vector<sim::FlashService::Request> commands_;
  bench::Buffer window_, firmwareCapsule_, dataBuffer_, flash_;
};

// A fresh default board with the flash library loaded; the capsule the library may edit
// (it carries installed data over into it) is copied afresh before each timed call.
struct DefaultBoardInstaller {
  DefaultBoardInstaller() { sim::InstallDefaultBoard(sim::board()); }
};
struct FlashFixture {
  // First: the members below must see the fresh board, not what the last benchmark left.
  DefaultBoardInstaller fresh;
  bench::FlashLibrary library;
  std::vector<uint8_t> installed = sim::board().Get<sim::SpiFlash>().Contents();
  void Restore(std::vector<uint8_t> &copy, const std::vector<uint8_t> &capsule) {
    sim::board().Get<sim::SpiFlash>().Install(installed);
    sim::board().log.Clear();
    sim::board().Get<sim::FlashService>().requests.clear();
    std::memcpy(copy.data(), capsule.data(), capsule.size());
  }
};

void CheckAndUpdateOfAChangedCapsule(benchmark::State &state) {
  FlashFixture f;
  if (!f.library.Loaded()) return state.SkipWithError("flash library not loaded");
  const std::vector<uint8_t> capsule =
      bench::CapsuleOfInstalledImage(bench::LastByteOfEveryComparedArea());
  std::vector<uint8_t> copy = capsule;
  // One untimed run: warms every page and gives the blocks the floor must write.
  f.Restore(copy, capsule);
  if (f.library.check(copy.data(), 0, 0) || f.library.update(copy.data(), 0, 0))
    return state.SkipWithError("flash call failed");
  Floor floor(capsule, sim::board().Get<sim::FlashService>().requests);
  bench::Pairs all, narrow;
  bool pathFirst = true;
  for (auto _ : state) {
    f.Restore(copy, capsule);
    double path = 0, reference = 0, narrowReference = 0;
    auto runPath = [&] {
      path = bench::Seconds([&] {
        if (f.library.check(copy.data(), 0, 0) || f.library.update(copy.data(), 0, 0))
          state.SkipWithError("flash call failed");
      });
    };
    if (pathFirst) runPath();
    reference = bench::Seconds([&] { floor.All(); });
    narrowReference = bench::Seconds([&] { floor.UploadAndOneCompare(); });
    if (!pathFirst) runPath();
    pathFirst = !pathFirst;
    state.SetIterationTime(path);
    all.Add(path, reference);
    narrow.Add(path, narrowReference);
  }
  all.Report(state, "floor");
  narrow.Report(state, "narrow");
}

// The same capsule with UPDATE_FLAG_CHANGED_BLOCKS_ONLY: its floor holds the block compares of
// both calls and only the blocks that differ. Goal: at most 1.5 times the floor.
void CheckAndUpdateChangedBlocksOnly(benchmark::State &state) {
  constexpr uint32_t kFlags = UPDATE_FLAG_CHANGED_BLOCKS_ONLY;
  FlashFixture f;
  if (!f.library.Loaded()) return state.SkipWithError("flash library not loaded");
  const std::vector<uint8_t> capsule =
      bench::CapsuleOfInstalledImage(bench::LastByteOfEveryComparedArea());
  std::vector<uint8_t> copy = capsule;
  f.Restore(copy, capsule);
  if (f.library.check(copy.data(), 0, kFlags) || f.library.update(copy.data(), 0, kFlags))
    return state.SkipWithError("flash call failed");
  Floor floor(capsule, sim::board().Get<sim::FlashService>().requests);
  bench::Pairs all;
  bool pathFirst = true;
  for (auto _ : state) {
    f.Restore(copy, capsule);
    double path = 0, reference = 0;
    auto runPath = [&] {
      path = bench::Seconds([&] {
        if (f.library.check(copy.data(), 0, kFlags) || f.library.update(copy.data(), 0, kFlags))
          state.SkipWithError("flash call failed");
      });
    };
    if (pathFirst) runPath();
    reference = bench::Seconds([&] { floor.AllChangedBlocks(); });
    if (!pathFirst) runPath();
    pathFirst = !pathFirst;
    state.SetIterationTime(path);
    all.Add(path, reference);
  }
  all.Report(state, "floor");
}

// What updates take on the real board by the cost model (one run each, after its check), in
// seconds: the scripts/run.sh edit whole and with changed blocks only (goal: at most 1 s), and
// a one-byte change with changed blocks only (goal: at most 0.2 s).
void ModelledUpdateSeconds(benchmark::State &state) {
  FlashFixture f;
  if (!f.library.Loaded()) return state.SkipWithError("flash library not loaded");
  std::vector<uint32_t> runShEdit;
  for (uint32_t i = 0; i < 16; ++i) runShEdit.push_back(0xD90100 + i);
  auto modelled = [&](const std::vector<uint32_t> &changes, uint32_t flags) {
    sim::board().Get<sim::SpiFlash>().Install(f.installed);  // what the last run wrote goes
    const std::vector<uint8_t> capsule = bench::CapsuleOfInstalledImage(changes);
    std::vector<uint8_t> copy = capsule;
    f.Restore(copy, capsule);
    if (f.library.check(copy.data(), 0, flags)) state.SkipWithError("check failed");
    sim::CostMeter meter(sim::board());
    if (f.library.update(copy.data(), 0, flags)) state.SkipWithError("update failed");
    return meter.Now().Microseconds() / 1e6;
  };
  for (auto _ : state) {
    state.counters["runsh_whole_s"] = modelled(runShEdit, 0);
    state.counters["runsh_changed_s"] = modelled(runShEdit, UPDATE_FLAG_CHANGED_BLOCKS_ONLY);
    state.counters["onebyte_changed_s"] = modelled({0xDA0000}, UPDATE_FLAG_CHANGED_BLOCKS_ONLY);
  }
}

void CheckOfAChangedCapsule(benchmark::State &state) {
  FlashFixture f;
  if (!f.library.Loaded()) return state.SkipWithError("flash library not loaded");
  const std::vector<uint8_t> capsule =
      bench::CapsuleOfInstalledImage(bench::LastByteOfEveryComparedArea());
  std::vector<uint8_t> copy = capsule;
  f.Restore(copy, capsule);
  f.library.check(copy.data(), 0, 0);  // untimed: every page the call touches is warm
  std::vector<double> times;
  for (auto _ : state) {
    f.Restore(copy, capsule);
    double t = bench::Seconds([&] {
      if (f.library.check(copy.data(), 0, 0)) state.SkipWithError("check failed");
    });
    state.SetIterationTime(t);
    times.push_back(t);
  }
  bench::ReportTimes(state, times);
}

// The update call alone, after an untimed check of the same capsule.
void Update(benchmark::State &state, const std::vector<uint32_t> &changes) {
  FlashFixture f;
  if (!f.library.Loaded()) return state.SkipWithError("flash library not loaded");
  const std::vector<uint8_t> capsule = bench::CapsuleOfInstalledImage(changes);
  std::vector<uint8_t> copy = capsule;
  f.Restore(copy, capsule);
  f.library.check(copy.data(), 0, 0);  // untimed: every page the calls touch is warm
  f.library.update(copy.data(), 0, 0);
  std::vector<double> times;
  for (auto _ : state) {
    f.Restore(copy, capsule);
    if (f.library.check(copy.data(), 0, 0)) return state.SkipWithError("check failed");
    double t = bench::Seconds([&] {
      if (f.library.update(copy.data(), 0, 0)) state.SkipWithError("update failed");
    });
    state.SetIterationTime(t);
    times.push_back(t);
  }
  bench::ReportTimes(state, times);
}

void UpdateOfAnUnchangedImage(benchmark::State &state) { Update(state, {}); }
void UpdateOfAOneByteChangedImage(benchmark::State &state) { Update(state, {0xDA0000}); }

BENCHMARK(CheckAndUpdateOfAChangedCapsule)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(25);
BENCHMARK(CheckAndUpdateChangedBlocksOnly)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(25);
BENCHMARK(ModelledUpdateSeconds)->Iterations(1);
BENCHMARK(CheckOfAChangedCapsule)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25);
BENCHMARK(UpdateOfAnUnchangedImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25);
BENCHMARK(UpdateOfAOneByteChangedImage)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(25);

}  // namespace
