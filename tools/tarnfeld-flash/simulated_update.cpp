#include "tools/tarnfeld-flash/simulated_update.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "sim/board.h"
#include "sim/flash/flash_service.h"
#include "sim/flash/secure_load_service.h"
#include "sim/flash/post_code_port.h"
#include "sim/flash/rtc_cmos.h"
#include "sim/flash/spi_flash.h"
#include "tarnfeld/flash_library.h"
#include "tools/shared/atomic_file.h"
#include "tools/shared/board_profile_option.h"
#include "tools/tarnfeld-flash/flash_capsule.h"
#include "tools/tarnfeld-flash/flash_report.h"

namespace tools {
namespace {

constexpr uint8_t kCmosUpdateState = 0x6E, kCmosUpdating = 0x5A;

std::string CmosPath(const std::string &flashImage) {
  return ResolvedOutputPath(flashImage) + ".cmos";
}

}  // namespace

void SaveSimulatedFlash(const std::string &flashImage) {
  // Straight from the simulated flash: a copy would fault in another 16 MiB.
  const uint8_t *flash = sim::board().Get<sim::SpiFlash>().Data();
  WriteFileAtomically(flashImage,
                      std::string_view(reinterpret_cast<const char *>(flash), sim::SpiFlash::kSize),
                      "the flash image");
  const auto &cmos = sim::board().Get<sim::RtcCmos>().bytes;
  WriteFileAtomically(CmosPath(flashImage),
                      std::string_view(reinterpret_cast<const char *>(cmos.data()), cmos.size()),
                      "the CMOS beside the flash image");
}

void LoadSimulatedFlash(const std::string &flashImage) {
  if (std::filesystem::exists(flashImage))
    sim::board().Get<sim::SpiFlash>().Install(
        ReadFileOfSize(flashImage, kFlashImageSize, "a flash image"));
  auto &cmos = sim::board().Get<sim::RtcCmos>().bytes;
  if (std::filesystem::exists(CmosPath(flashImage))) {
    const std::vector<uint8_t> kept =
        ReadFileOfSize(CmosPath(flashImage), cmos.size(), "a CMOS file (128 bytes)");
    std::copy(kept.begin(), kept.end(), cmos.begin());
  }
}

bool SimulatedUpdateMarkerSet() {
  return sim::board().Get<sim::RtcCmos>().bytes[kCmosUpdateState] == kCmosUpdating;
}

void SetUpSimulatedBoard(const std::string &boardProfile, const DriverOptions &driver,
                         bool noSecureFlashing) {
  sim::Board &board = FreshBoard(boardProfile, driver);
  if (noSecureFlashing) board.Get<sim::SecureLoadService>().config.capability[1] = 0;
}

void OnSimulatedPowerLoss(std::function<void()> atPowerLoss) {
  auto &service = sim::board().Get<sim::FlashService>();
  if (service.config.powerLossAfterBlock) service.onPowerLoss = std::move(atPowerLoss);
}

const uint8_t *SimulatedFlash() { return sim::board().Get<sim::SpiFlash>().Data(); }

std::vector<uint8_t> SimulatedFlashContents() { return sim::board().Get<sim::SpiFlash>().Contents(); }

ModelledUpdates ModelUpdates(FlashLibrary &library, const std::vector<uint8_t> &capsule,
                             uint32_t runFlags, uint64_t hook) {
  sim::SpiFlash &flash = sim::board().Get<sim::SpiFlash>();
  const std::vector<uint8_t> installed = flash.Contents();
  // A power cut of the board profile is for the update, not for these runs.
  auto &service = sim::board().Get<sim::FlashService>();
  const std::optional<uint32_t> powerLoss = service.config.powerLossAfterBlock;
  service.config.powerLossAfterBlock.reset();
  // One buffer for both runs: the second copy lands in pages the first has already faulted in.
  std::vector<uint8_t> copy;
  auto run = [&](uint32_t flags) {
    copy = capsule;
    double seconds = 0;
    if (library.check(copy.data(), hook, flags) == 0) {
      sim::CostMeter meter(sim::board());
      library.update(copy.data(), hook, flags);
      seconds = meter.Now().Microseconds() / 1e6;
    }
    flash.Install(installed);
    return seconds;
  };
  ModelledUpdates model{};
  model.wholeAreas = run(runFlags & ~UPDATE_FLAG_CHANGED_BLOCKS_ONLY);
  model.changedBlocksOnly = run(runFlags | UPDATE_FLAG_CHANGED_BLOCKS_ONLY);
  service.config.powerLossAfterBlock = powerLoss;
  return model;
}

SimulatedUpdate::SimulatedUpdate(const DriverOptions &driver, uint32_t callerId, uint32_t flags)
    : simulated_(driver.Is(DriverKind::Sim)),
      modelled_(simulated_ && driver.record.empty()),
      flags_(callerId == 0 ? 0 : flags) {
  if (simulated_) post_ = sim::board().Find<sim::PostCodePort>();
}

double SimulatedUpdate::BlockSeconds() const {
  const sim::CostTable &cost = sim::board().cost;
  return (2 * cost.softwareSmi + 4 * cost.portAccess + cost.spiErase4K + 16 * cost.spiProgram256) /
         1e6;
}

std::optional<UnwrittenChanges> SimulatedUpdate::Unwritten(
    const std::vector<uint8_t> &capsule) const {
  const uint8_t *image = CapsuleImage(capsule);
  if (!simulated_ || !image) return std::nullopt;
  return FindUnwrittenChanges(image,
                              sim::board().Get<sim::SpiFlash>().Data(), TELM_FLASH_SIZE,
                              flags_);
}

void SimulatedUpdate::StartCall() {
  meter_.emplace(sim::board());
  if (post_) postCodesSeen_ = post_->codes.size();
}

std::optional<double> SimulatedUpdate::CallSeconds() const {
  if (!modelled_ || !meter_) return std::nullopt;
  return meter_->Now().Microseconds() / 1e6;
}

void SimulatedUpdate::TakePostCodes(WriteTracker &writes) {
  for (; post_ && postCodesSeen_ < post_->codes.size(); ++postCodesSeen_)
    writes.AddPostCode(post_->codes[postCodesSeen_]);
}

}  // namespace tools
