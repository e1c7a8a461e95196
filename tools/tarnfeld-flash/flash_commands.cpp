#include "tools/tarnfeld-flash/flash_commands.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/board.h"
#include "sim/flash/flash_service.h"
#include "sim/flash/post_code_port.h"
#include "sim/flash/secure_load_service.h"
#include "sim/flash/spi_flash.h"
#include "sim/shown_text.h"
#include "tools/shared/atomic_file.h"
#include "tools/shared/board_profile_option.h"
#include "tools/shared/distinct_files.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/file_lock.h"
#include "tools/shared/flash_library.h"
#include "tools/shared/json_output.h"
#include "tools/shared/signal_hold.h"
#include "tools/shared/utc_time.h"
#include "tools/tarnfeld-flash/flash_areas.h"
#include "tools/tarnfeld-flash/flash_capsule.h"
#include "tools/tarnfeld-flash/flash_history.h"
#include "tools/tarnfeld-flash/flash_lockout.h"
#include "tools/tarnfeld-flash/flash_progress.h"
#include "tools/tarnfeld-flash/flash_readout.h"
#include "tools/tarnfeld-flash/flash_report.h"
#include "tools/tarnfeld-flash/flash_text.h"
#include "tools/tarnfeld-flash/flash_unwritten.h"
#include "tools/tarnfeld-flash/sha256.h"
#include "tools/tarnfeld-flash/simulated_update.h"

namespace tools {
namespace {

// What the library does about versions, in `info`'s words.
constexpr const char *kDowngradeRule =
    "the library compares no versions: it refuses an update only when the installed "
    "firmware's version byte is above 1 (0x80000005), unless UPDATE_FLAG_NO_BOARD_CHECK";

// Any nonzero value: it turns the library's step notifications on.
constexpr uint64_t kProgressHook = 1;

void SaveBoard(const FlashOptions &options) {
  if (!options.flashImage.empty()) WriteAfterLibrary([&] { SaveSimulatedFlash(options.flashImage); });
}

// A board profile's power cut: the flash keeps what was written (saved to the flash image, the
// simulated board's flash chip), and the process ends at once, as the machine would: no output,
// no history entry, nothing cleaned up.
void EndAtPowerLoss(const FlashOptions &options) {
  auto &service = sim::board().Get<sim::FlashService>();
  if (!service.config.powerLossAfterBlock) return;
  service.onPowerLoss = [options] {
    SaveBoard(options);
    ::kill(::getpid(), SIGKILL);
  };
}

// Held from before the image is read until after it is written back.
std::optional<FileLock> SetUpBoard(const FlashOptions &options) {
  RequireDriverFor(options.driver, !options.flashImage.empty() ? "--flash-image"
                                   : options.noSecureFlashing  ? "--no-secure-flashing"
                                                               : nullptr);
  if (options.yes && (!options.driver.Is(DriverKind::Linux) || !options.driver.allowWrites))
    throw UsageError(std::string("--yes is for the linux driver with --allow-writes; ") +
                     (options.driver.Is(DriverKind::Linux)
                          ? "a dry run writes nothing to confirm"
                          : "it does not go with --driver " + options.driver.driver));
  // Written back at the end of the run: a place that cannot take it is refused now.
  std::optional<FileLock> lock;
  if (!options.flashImage.empty()) {
    RequireWritableFile(options.flashImage, "the flash image");
    lock.emplace(options.flashImage, "the flash image", !options.noWait);
  }
  sim::Board &board = sim::board();
  sim::InstallDefaultBoard(board);
  ApplyBoardProfileFile(options.board, options.driver, board);
  if (options.noSecureFlashing) board.Get<sim::SecureLoadService>().config.capability[1] = 0;
  if (!options.flashImage.empty()) LoadSimulatedFlash(options.flashImage);
  EndAtPowerLoss(options);
  return lock;
}

// The board, the library and the JSON document around one command: files are
// checked before the board or the library is touched, and the board is saved
// after the command whatever the library answered.
int WithLibrary(const FlashOptions &options, const char *command,
                const std::function<int(FlashLibrary &, DriverSession &, nlohmann::json &)> &body) {
  const auto lock = SetUpBoard(options);
  DriverSession driver(options.driver);
  if (driver.RealWrites() && options.asksBeforeWriting && !ConfirmRealFlashWrite(options.yes))
    throw UsageError(std::string(command) + " not confirmed; nothing was written");
  FlashLibrary library(options.library.empty() ? DefaultFlashLibraryPath() : options.library);
  *library.callerId = options.callerId;
  nlohmann::json document = {{"command", command},
                             {"library", library.Identity()},
                             {"callerId", Hex32(options.callerId)},
                             {"flags", Hex32(options.flags)}};
  if (!options.json)
    std::printf("%s, on %s\n", library.Identity().c_str(),
                DriverInUse(options.driver.driver, options.driver.allowWrites).c_str());
  int status = driver.Finish(body(library, driver, document));
  if (driver.Simulated()) SaveBoard(options);
  if (options.json) PrintJson(document);
  return status;
}

SimulatedUpdate SimulatedExtras(const FlashOptions &options) {
  return SimulatedUpdate(options.driver, options.callerId, options.flags);
}

// Whether the capsule's own identity block names this library's board.
bool CapsuleIdentityIsThisBoards(FlashLibrary &library, const std::vector<uint8_t> &capsule) {
  const uint8_t *image = CapsuleImage(capsule);
  const std::optional<BootBlock> own = image ? FindBootBlock(image) : std::nullopt;
  return own && own->model == FlashLibrary::Text(library.model, 20) &&
         own->customer == FlashLibrary::Text(library.customer, 8);
}

// The check, with the flags the update that follows must pass. An update cut or failed while
// the identity block was erased (or while moving it) leaves a flash the library refuses
// (0x80000010); when the capsule's own block is this board's, the check is made again with
// UPDATE_FLAG_REPAIR_IDENTITY, which has the library test that block, so rerunning the update
// finishes it.
CallReport RunCheck(const FlashOptions &options, FlashLibrary &library,
                    std::vector<uint8_t> &capsule, SimulatedUpdate &simulated, uint32_t &flags) {
  CallReport report;
  flags = options.flags;
  simulated.StartCall();
  report.result = library.check(capsule.data(), kProgressHook, flags);
  if (report.result == TELM_RESULT_NO_BOOT_BLOCK && (flags & UPDATE_FLAG_REPAIR_IDENTITY) == 0 &&
      CapsuleIdentityIsThisBoards(library, capsule)) {
    flags |= UPDATE_FLAG_REPAIR_IDENTITY;
    simulated.StartCall();
    report.result = library.check(capsule.data(), kProgressHook, flags);
    report.note = RepairedIdentityNote();
  }
  report.modelledSeconds = simulated.CallSeconds();
  report.message = library.Message();
  report.blocksAtMost = *library.blockCount;
  if (report.result == TELM_RESULT_CALLER_REFUSED) report.note = CallerIdRefusal(options.callerId);
  // The firmware verifies only an image for this board and says no more; the capsule's own
  // identity block tells which board it is for.
  if (report.result == TELM_RESULT_SECURITY_FAILED && CapsuleImage(capsule))
    if (const std::optional<LockOut> other = LaterUpdatesRefused(CapsuleImage(capsule));
        other && other->result != TELM_RESULT_IMAGE_OUTDATED)
      report.note = other->reason + " (" + FlashLibrary::Text(library.model, 20) + ", customer " +
                    FlashLibrary::Text(library.customer, 8) + ")";
  return report;
}

void ShowUnwritten(const FlashOptions &options, const std::optional<UnwrittenChanges> &unwritten,
                   nlohmann::json &document) {
  if (!unwritten) return;
  document["unwrittenChanges"] = UnwrittenJson(*unwritten);
  if (!options.json) PrintUnwritten(*unwritten);
}

// What an update of this capsule would take on the real board, whole areas and changed blocks
// only: each run on the simulated board, a check and an update, after which the flash is put
// back as it was, so the check still writes nothing.
struct ModelledUpdates {
  double wholeAreas, changedBlocksOnly;
};

ModelledUpdates ModelUpdates(const FlashOptions &options, FlashLibrary &library,
                             const std::vector<uint8_t> &capsule) {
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
    if (library.check(copy.data(), kProgressHook, flags) == 0) {
      sim::CostMeter meter(sim::board());
      library.update(copy.data(), kProgressHook, flags);
      seconds = meter.Now().Microseconds() / 1e6;
    }
    flash.Install(installed);
    return seconds;
  };
  ModelledUpdates model{};
  model.wholeAreas = run(options.flags & ~UPDATE_FLAG_CHANGED_BLOCKS_ONLY);
  model.changedBlocksOnly = run(options.flags | UPDATE_FLAG_CHANGED_BLOCKS_ONLY);
  service.config.powerLossAfterBlock = powerLoss;
  return model;
}

// The installed flash, read back through the library; where the firmware refuses that (secure
// flashing), on the simulated board its flash as the chip holds it. Empty with the read-back's
// report when neither can be had.
struct InstalledFlash {
  std::vector<uint8_t> image;
  std::string source;
  CallReport read;
};

InstalledFlash ReadInstalled(const FlashOptions &options, FlashLibrary &library) {
  InstalledFlash installed;
  std::vector<uint8_t> buffer(kFlashImageSize);
  uint32_t length = kFlashImageSize;
  installed.read.result = library.read(buffer.data(), &length);
  installed.read.message = library.Message();
  if (installed.read.result == 0) {
    installed.image = std::move(buffer);
    installed.source = "the library's read-back";
  } else if (options.driver.Is(DriverKind::Sim)) {
    installed.image = sim::board().Get<sim::SpiFlash>().Contents();
    installed.source = "the simulated board's flash; the firmware refuses read-back";
  }
  return installed;
}

// A file's image as an update would write it: the library's check carries the installed
// "BSA_" block and record store into the capsule. When the check refuses, the file's own bytes.
struct PreparedImage {
  std::vector<uint8_t> capsule;
  uint32_t imageOffset;
  CallReport check;
  const uint8_t *Image() const { return capsule.data() + imageOffset; }
};

PreparedImage Prepare(const FlashOptions &options, FlashLibrary &library,
                      const FirmwareFile &file) {
  PreparedImage prepared{file.capsule, file.imageOffset, {}};
  prepared.check.result =
      library.check(prepared.capsule.data(), 0, options.flags & ~UPDATE_FLAG_CHECK_ONLY);
  prepared.check.message = library.Message();
  if (prepared.check.result != 0) prepared.capsule = file.capsule;
  return prepared;
}

// The comparison that verify and `areas FILE` show, in the document and as text.
struct Verification {
  std::vector<AreaComparison> areas;
  bool equal = false;
};

Verification CompareWithInstalled(const FlashOptions &options, FlashLibrary &library,
                                  const FirmwareFile &file, const std::string &path,
                                  nlohmann::json &out, bool verify) {
  Verification v;
  InstalledFlash installed = ReadInstalled(options, library);
  out = {{"file", path}, {"installedFrom", installed.source}};
  if (installed.image.empty()) {
    out["readBack"] = CallJson(installed.read);
    if (!options.json) PrintFailure("read-back", installed.read);
    return v;
  }
  PreparedImage prepared = Prepare(options, library, file);
  const bool carried = prepared.check.result == 0;
  out["carriedOver"] = carried;
  if (!carried) out["check"] = CallJson(prepared.check);
  v.areas = CompareByArea(prepared.Image(), installed.image.data(), options.flags);
  v.equal = WrittenAreasEqual(v.areas);
  nlohmann::json areas = nlohmann::json::array();
  for (const AreaComparison &a : v.areas) areas.push_back(AreaJson(a));
  out["areas"] = areas;
  out["equal"] = v.equal;
  if (options.json) return v;
  std::printf("%s against the installed flash (%s)%s:\n", sim::ShownText(path).c_str(), installed.source.c_str(),
              carried ? ", with the installed \"BSA_\" block and record store carried over as an "
                        "update does"
                      : "");
  if (!carried)
    std::printf("  (the library's check refused the file, %s, so the carried-over data is "
                "compared as the file has it)\n",
                Hex32(prepared.check.result).c_str());
  std::printf("Areas an update with flags %s writes:\n", Hex32(options.flags).c_str());
  size_t differing = 0, written = 0;
  for (const AreaComparison &a : v.areas)
    if (a.written) {
      std::printf("%s\n", AreaLine(a).c_str());
      ++written;
      if (a.differingBytes) ++differing;
    }
  std::printf("Areas it does not write:\n");
  for (const AreaComparison &a : v.areas)
    if (!a.written) std::printf("%s\n", AreaLine(a).c_str());
  if (!verify) return v;
  if (v.equal)
    std::printf("Verified: every area an update writes holds what %s leaves there.\n",
                path.c_str());
  else
    std::printf("Not verified: %zu of the %zu areas an update writes differ.\n", differing,
                written);
  return v;
}

std::string HistoryPath(const FlashOptions &options) {
  return !options.history.empty() ? options.history
                                  : DefaultHistoryPath(options.driver, options.flashImage);
}

int Finish(const FlashOptions &options, const char *call, const CallReport &report) {
  if (report.result == 0) return kExitSuccess;
  if (!options.json) PrintFailure(call, report);
  return kExitRefused;
}

// An earlier update of this flash that never ended, as its history entry (still pending) and
// the firmware's marker show it: said before anything else is done.
void ReportInterrupted(const FlashOptions &options, const std::vector<nlohmann::json> &pending,
                       bool markerSet, nlohmann::json &document) {
  if (!pending.empty()) document["interruptedUpdates"] = pending;
  if (markerSet) document["updateMarkerSet"] = true;
  if (options.json) return;
  std::fflush(stdout);
  for (const nlohmann::json &entry : pending)
    std::fprintf(stderr,
                 "warning: an earlier update of this flash was interrupted: started %s, capsule "
                 "%s, flags %s; %s blocks written when it was last recorded\n",
                 entry.value("time", "-").c_str(), entry.value("capsule", "-").c_str(),
                 entry.value("flags", "-").c_str(),
                 entry.contains("blocksWritten") ? entry["blocksWritten"].dump().c_str() : "-");
  if (markerSet && pending.empty())
    std::fprintf(stderr, "warning: the firmware's update marker (CMOS 0x6E = 0x5A) is set: an "
                         "earlier update of this flash was interrupted\n");
}

nlohmann::json RangesJson(const WriteTracker &writes) {
  nlohmann::json ranges = nlohmann::json::array();
  for (const auto &[offset, length] : writes.Ranges())
    ranges.push_back({{"offset", Hex32(offset)}, {"length", HexShort(length)}});
  return ranges;
}

nlohmann::json FailedBlocksJson(const WriteTracker &writes) {
  nlohmann::json failed = nlohmann::json::array();
  for (const FailedBlock &f : writes.Failures())
    failed.push_back({{"offset", Hex32(f.offset)}, {"step", f.step}});
  return failed;
}

std::string AbsolutePath(const std::string &path) {
  return path.empty() ? path : std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

int CheckCapsule(const FlashOptions &options, const std::string &capsulePath) {
  std::vector<uint8_t> capsule = ReadCapsule(capsulePath);
  const std::vector<uint8_t> original = capsule;  // the check carries installed data into it
  // The flash's own history, read as far as it can be: a check writes none.
  std::vector<nlohmann::json> interrupted;
  if (const std::string path = DefaultHistoryPath(options.driver, options.flashImage); !path.empty()) {
    std::string bad;
    interrupted = PendingUpdates(ReadHistoryUpToBadLine(path, &bad));
  }
  return WithLibrary(options, "check", [&](auto &library, auto &driver, auto &document) {
    ReportInterrupted(options, interrupted, driver.Simulated() && SimulatedUpdateMarkerSet(),
                      document);
    SimulatedUpdate simulated = SimulatedExtras(options);
    const std::optional<UnwrittenChanges> unwritten = simulated.Unwritten(capsule);
    uint32_t flags;
    CallReport check = RunCheck(options, library, capsule, simulated, flags);
    document["check"] = CallJson(check);
    if (driver.ReportDivergence(true)) return kExitRefused;
    if (check.result == 0 && simulated.Modelled()) {
      ModelledUpdates model = ModelUpdates(options, library, original);
      document["modelledUpdateSeconds"] = {{"wholeAreas", model.wholeAreas},
                                           {"changedBlocksOnly", model.changedBlocksOnly}};
      if (!options.json) {
        PrintCheck(check);
        PrintModelledUpdates(model.wholeAreas, model.changedBlocksOnly);
      }
    } else if (check.result == 0 && !options.json) {
      PrintCheck(check);
    }
    if (check.result == 0) ShowUnwritten(options, unwritten, document);
    return Finish(options, "check", check);
  });
}

int UpdateFirmware(const FlashOptions &options, const std::string &capsulePath) {
  std::vector<uint8_t> capsule = ReadCapsule(capsulePath);
  const std::vector<uint8_t> original = capsule;  // the check carries installed data into it
  // A firmware after which the library would refuse every update is not installed unasked.
  if (const uint8_t *image = CapsuleImage(capsule); image && (options.flags & UPDATE_FLAG_NO_BOARD_CHECK) == 0)
    if (const std::optional<LockOut> lockOut = LaterUpdatesRefused(image))
      throw UsageError(LockOutRefusal(*lockOut));
  // A history that is not ours is refused before anything reaches the board.
  const std::string historyPath = HistoryPath(options);
  std::vector<nlohmann::json> interrupted;
  if (!historyPath.empty()) interrupted = PendingUpdates(ReadHistory(historyPath));
  const std::string capsuleHash = Sha256Hex(capsule.data(), capsule.size());
  std::optional<UpdateEntry> pending;
  std::optional<FirmwareFile> verifyFile;
  if (options.verifyAfter && CapsuleImage(capsule))
    verifyFile = FirmwareFile{capsule, static_cast<uint32_t>(CapsuleImage(capsule) - capsule.data()), true};
  std::optional<nlohmann::json> entry;
  int status = WithLibrary(options, "update", [&](auto &library, auto &driver, auto &document) {
    const auto started = std::chrono::steady_clock::now();
    SimulatedUpdate simulated = SimulatedExtras(options);
    std::optional<BootBlock> installedBlock;
    if (driver.Simulated()) installedBlock = FindBootBlock(sim::board().Get<sim::SpiFlash>().Data());
    const std::optional<BootBlock> newBlock =
        CapsuleImage(capsule) ? FindBootBlock(CapsuleImage(capsule)) : std::nullopt;
    auto version = [](const std::optional<BootBlock> &b) {
      return b ? nlohmann::json(b->versionByte) : nlohmann::json(nullptr);
    };
    ReportInterrupted(options, interrupted, driver.Simulated() && SimulatedUpdateMarkerSet(),
                      document);
    entry = nlohmann::json{{"time", UtcNow()},
                           {"board", FlashLibrary::Text(library.model, 20)},
                           {"customer", FlashLibrary::Text(library.customer, 8)},
                           {"library", library.Identity()},
                           {"driver", options.driver.driver},
                           {"capsule", AbsolutePath(capsulePath)},
                           {"capsuleSha256", capsuleHash},
                           {"installedVersion", version(installedBlock)},
                           {"newVersion", version(newBlock)},
                           {"flags", Hex32(options.flags)},
                           {"callerId", Hex32(options.callerId)},
                           {"blocksWritten", 0}};
    if (!options.flashImage.empty()) (*entry)["flashImage"] = AbsolutePath(options.flashImage);
    // Rerun after a cut: the interrupted update's versions are the ones this one finishes.
    for (const nlohmann::json &earlier : interrupted)
      if (earlier.value("capsuleSha256", "") == capsuleHash) {
        (*entry)["finishes"] = earlier.value("id", "");
        (*entry)["installedVersion"] = earlier.value("installedVersion", nlohmann::json(nullptr));
      }
    if (!historyPath.empty()) document["history"] = historyPath;
    double modelled = 0;
    auto record = [&](const char *stage, const CallReport &report) {
      (*entry)["stage"] = stage;
      (*entry)["result"] = Hex32(report.result);
      (*entry)["resultName"] = FlashResultName(report.result);
      (*entry)["message"] = report.message;
      (*entry)["realSeconds"] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (report.modelledSeconds) modelled += *report.modelledSeconds;
      if (simulated.Modelled()) (*entry)["modelledSeconds"] = modelled;
    };
    // The update writes its plan's areas only, and succeeds all the same when the capsule
    // changes bytes elsewhere.
    const std::optional<UnwrittenChanges> unwritten = simulated.Unwritten(capsule);
    uint32_t flags;
    CallReport check = RunCheck(options, library, capsule, simulated, flags);
    document["check"] = CallJson(check);
    record("check", check);
    // A replay that has left the recording goes no further: what follows would not be the
    // recorded run's.
    if (driver.ReportDivergence(check.result != 0)) return kExitRefused;
    if (check.result != 0) return Finish(options, "check", check);
    if (!options.json) PrintCheck(check);
    ShowUnwritten(options, unwritten, document);

    WriteTracker writes;
    std::optional<ProgressBar> progress;
    if (!options.json) progress.emplace(stderr, *check.blocksAtMost, isatty(fileno(stderr)) != 0);
    // The blocks left at most, each at its modelled cost.
    const double blockSeconds = simulated.BlockSeconds();
    simulated.StartCall();
    driver.ObserveSteps([&](const std::vector<uint8_t> &record) {
      simulated.TakePostCodes(writes);
      const uint32_t before = writes.Blocks();
      writes.Add(record);
      if (progress) progress->Show(*library.blockCount, *library.blockCount * blockSeconds);
      if (pending && writes.Blocks() != before && writes.Blocks() % 256 == 0)
        pending->Progress({{"blocksWritten", writes.Blocks()}, {"writtenRanges", RangesJson(writes)}});
    });
    CallReport update;
    // Every attempt is in the history, the one the machine does not survive too: its entry is
    // on the disk before the first block, and kept up with every 256 blocks.
    if (!historyPath.empty()) {
      nlohmann::json begun = *entry;
      for (const char *key : {"result", "resultName", "message"}) begun.erase(key);
      begun["stage"] = "update";
      pending.emplace(historyPath, begun);
      pending->Begin();
    }
    // From here to the end of the run (the image saved, the report printed) a signal to stop
    // waits: a flash left half written may not start the board again.
    HoldStopSignals("the flash is being written");
    update.result = library.update(capsule.data(), kProgressHook, flags);
    update.modelledSeconds = simulated.CallSeconds();
    simulated.TakePostCodes(writes);
    driver.ObserveSteps(nullptr);
    if (progress) progress->Finish(*library.blockCount);
    update.message = library.Message();
    update.blocksLeft = *library.blockCount;
    if (LibraryWrites(options.callerId, options.flags))
      update.writes = &writes;
    else if (update.result == 0)
      update.note = NothingWrittenNote(options.callerId);
    document["update"] = CallJson(update);
    record("update", update);
    (*entry)["blocksWritten"] = writes.Blocks();
    (*entry)["writtenRanges"] = RangesJson(writes);
    if (!writes.Failures().empty()) (*entry)["failedBlocks"] = FailedBlocksJson(writes);
    if (driver.ReportDivergence(true)) return kExitRefused;
    if (update.result == 0 && !options.json) PrintUpdate(update);
    int status = Finish(options, "update", update);
    if (!options.json) PrintFailedBlocks(writes, update.result == 0);
    const bool inconsistent =
        !writes.Failures().empty() || update.result == TELM_RESULT_FLASH_WRITE_FAILED;
    if (inconsistent) {
      // Whether the rerun the advice names would be taken: a dry run on the flash as it is now.
      std::vector<uint8_t> again = original;
      uint32_t rerunFlags;
      SimulatedUpdate unmeasured = SimulatedExtras(options);
      const CallReport rerun = RunCheck(options, library, again, unmeasured, rerunFlags);
      document["advice"] = InconsistentFlashAdvice(rerun);
      if (!options.json) PrintInconsistentFlash(writes, rerun);
    }
    // A block left unwritten is a failed update, whatever the library answered.
    if (inconsistent) status = kExitRefused;
    (*entry)["outcome"] = update.result == 0 && !inconsistent ? "success" : "failed";
    if (status == kExitSuccess && verifyFile) {
      nlohmann::json verified;
      Verification v =
          CompareWithInstalled(options, library, *verifyFile, capsulePath, verified, true);
      document["verify"] = verified;
      (*entry)["verified"] = v.equal;
      if (!v.equal) status = kExitRefused;
    }
    return status;
  });
  if (entry && !historyPath.empty()) {
    try {
      if (!entry->contains("outcome")) (*entry)["outcome"] = "refused";
      if (pending && pending->Begun())
        pending->Finish(*entry);
      else
        AppendHistory(historyPath, *entry);
    } catch (const FileError &e) {
      // The update has happened: its outcome stands, and the lost entry is said.
      std::fflush(stdout);
      std::fprintf(stderr, "warning: no history entry for this update: %s\n", e.what());
    }
  }
  return status;
}

int BackupFirmware(const FlashOptions &options, const std::string &outputPath) {
  RequireWritableFile(outputPath, "the backup");  // before the library reads 16 MiB for it
  return WithLibrary(options, "backup", [&](auto &library, auto &driver, auto &document) {
    std::vector<uint8_t> buffer(kFlashImageSize);
    uint32_t length = kFlashImageSize;
    CallReport backup;
    backup.result = library.read(buffer.data(), &length);
    backup.message = library.Message();
    // Not the recorded board's firmware: nothing is saved.
    if (driver.ReportDivergence(true)) {
      document["backup"] = CallJson(backup);
      return kExitRefused;
    }
    if (backup.result == 0) {
      backup.bytes = length;
      buffer.resize(length);
      WriteAfterLibrary([&] { WriteFile(outputPath, buffer, "the backup"); });
    }
    document["backup"] = CallJson(backup);
    if (backup.result == 0) {
      document["backup"]["file"] = outputPath;
      if (!options.json) PrintBackup(backup, outputPath);
    }
    return Finish(options, "backup", backup);
  });
}

namespace {

// What a command that only writes a file prints: its line, or with --json its document.
void Wrote(bool json, const char *command, const std::string &path, size_t bytes,
           const std::string &line) {
  if (json)
    PrintJson({{"command", command}, {"wrote", path}, {"bytes", bytes}});
  else
    std::printf("%s\n", sim::ShownText(line).c_str());
}

}  // namespace

int MakeCapsuleFile(const std::string &imagePath, const std::string &capsulePath, bool json) {
  RequireWritableFile(capsulePath, "the capsule");
  const std::vector<uint8_t> capsule =
      MakeCapsule(ReadFileOfSize(imagePath, kFlashImageSize, "a flash image"));
  WriteFile(capsulePath, capsule, "the capsule");
  Wrote(json, "make-capsule", capsulePath, capsule.size(), "Wrote capsule " + capsulePath + ".");
  return kExitSuccess;
}

int DumpInstalledImage(const FlashOptions &options, const std::string &outputPath) {
  // The simulated board's flash, read without a driver: another backend's board is read by
  // backup, and there is no driver call to record.
  if (!options.driver.Is(DriverKind::Sim))
    throw UsageError(
        "dump-image writes the simulated board's image; it does not go with "
        "--driver " +
        options.driver.driver + " (backup reads that board's firmware)");
  if (!options.driver.record.empty())
    throw UsageError("--record: dump-image makes no driver call to record");
  RequireWritableFile(outputPath, "the image");
  const auto lock = SetUpBoard(options);
  const auto &image = sim::board().Get<sim::SpiFlash>().Contents();
  WriteFile(outputPath, image, "the image");
  Wrote(options.json, "dump-image", outputPath, image.size(),
        "Wrote the installed flash image to " + outputPath + ".");
  return kExitSuccess;
}

int ShowInfo(const FlashOptions &options, const std::string &path) {
  std::optional<FirmwareFile> file;
  if (!path.empty()) file = ReadFirmwareFile(path);
  return WithLibrary(options, "info", [&](auto &library, auto &driver, auto &document) {
    nlohmann::json identity = {
        {"board", FlashLibrary::Text(library.model, 20)},
        {"customer", FlashLibrary::Text(library.customer, 8)},
        {"version", FlashLibrary::Text(library.majorVersion, 4) + "." +
                        FlashLibrary::Text(library.minorVersion, 4)},
        {"date", FlashLibrary::Text(library.date, 12)},
        {"flashSize", Hex32(*library.flashSize)},
        {"bootBlockVersion", *library.bootBlockVersion},
        {"hardwareCompatibleVersion", *library.hardwareCompatibleVersion}};
    // The library asks the firmware whether it enforces secure flashing once per load; its
    // read-back is refused exactly then.
    std::vector<uint8_t> buffer(kFlashImageSize);
    uint32_t length = kFlashImageSize;
    const uint32_t read = library.read(buffer.data(), &length);
    const char *secure = read == TELM_RESULT_BACKUP_REFUSED ? "enforced"
                         : read == 0                        ? "not enforced"
                                                            : "unknown";
    identity["secureFlashing"] = secure;
    if (read != 0 && read != TELM_RESULT_BACKUP_REFUSED)
      identity["readBack"] = {{"result", Hex32(read)}, {"message", library.Message()}};
    // The installed identity block: from the read-back, or on the simulated board from its flash.
    std::optional<BootBlock> installed;
    bool installedKnown = true;
    if (read == 0)
      installed = FindBootBlock(buffer.data());
    else if (driver.Simulated())
      installed = FindBootBlock(sim::board().Get<sim::SpiFlash>().Data());
    else
      installedKnown = false;
    document["library"] = identity;
    document["installed"] = installedKnown ? BootBlockJson(installed) : nlohmann::json("unreadable");
    if (driver.ReportDivergence(!file)) return kExitRefused;
    if (!options.json) {
      std::printf("Library identity (TELM_*): board %s, customer %s, version %s of %s, flash size "
                  "%s, boot-block version %u, hardware compatible version %u\n",
                  identity["board"].get<std::string>().c_str(),
                  identity["customer"].get<std::string>().c_str(),
                  identity["version"].get<std::string>().c_str(),
                  identity["date"].get<std::string>().c_str(),
                  identity["flashSize"].get<std::string>().c_str(), *library.bootBlockVersion,
                  *library.hardwareCompatibleVersion);
      std::printf("Secure flashing: %s%s\n", secure,
                  read == TELM_RESULT_BACKUP_REFUSED
                      ? " (updates allowed, backups refused)"
                      : read == 0 ? " (backups allowed; the library refuses every check and update)"
                                  : "");
      std::printf("Installed firmware: %s\n",
                  installedKnown ? BootBlockText(installed).c_str()
                                 : "not readable (the firmware refuses read-back)");
    }
    if (!file) return kExitSuccess;

    const std::optional<BootBlock> offered = FindBootBlock(file->Image());
    nlohmann::json f = {{"file", path}, {"bootBlock", BootBlockJson(offered)}};
    std::string relation = "unknown";
    if (installed && offered)
      relation = offered->versionByte > installed->versionByte   ? "newer"
                 : offered->versionByte == installed->versionByte ? "same"
                                                                   : "older";
    f["comparedWithInstalled"] = relation;
    // The library's own answer: a dry run of the file, which changes nothing on the flash.
    CallReport check;
    std::vector<uint8_t> copy = file->capsule;
    check.result = library.check(copy.data(), 0, options.flags & ~UPDATE_FLAG_CHECK_ONLY);
    check.message = library.Message();
    if (check.result == TELM_RESULT_CALLER_REFUSED) check.note = CallerIdRefusal(options.callerId);
    f["check"] = CallJson(check);
    f["libraryWouldTakeIt"] = check.result == 0;
    f["downgradeRule"] = kDowngradeRule;
    document["file"] = f;
    if (driver.ReportDivergence(true)) return kExitRefused;
    if (!options.json) {
      std::printf("%s: %s\n", sim::ShownText(path).c_str(), BootBlockText(offered).c_str());
      std::printf("  version byte against the installed firmware: %s\n", relation.c_str());
      std::printf("  %s\n", kDowngradeRule);
      if (check.result == 0)
        std::printf("  the library would take it: yes (%s)\n", check.message.c_str());
      else
        std::printf("  the library would take it: no (%s %s)\n", Hex32(check.result).c_str(),
                    (FlashResultName(check.result) + " " + check.message).c_str());
      if (!check.note.empty()) std::printf("  %s\n", check.note.c_str());
    }
    return kExitSuccess;
  });
}

int VerifyFirmware(const FlashOptions &options, const std::string &path) {
  FirmwareFile file = ReadFirmwareFile(path);
  return WithLibrary(options, "verify", [&](auto &library, auto &driver, auto &document) {
    nlohmann::json out;
    Verification v = CompareWithInstalled(options, library, file, path, out, true);
    document["verify"] = out;
    if (driver.ReportDivergence(true)) return kExitRefused;
    return v.equal ? kExitSuccess : kExitRefused;
  });
}

namespace {

void PrintPlan(uint32_t flags) {
  std::printf("The flash plan, in the order an update writes it:\n");
  for (const PlanArea &a : FlashPlanAreas())
    std::printf("  %-30s 0x%08X..0x%08X  POST 0x%02X  %s  %s%s\n", a.name.c_str(), a.offset,
                a.offset + a.length - 1, a.postCode,
                a.compared ? "compared" : "always written", a.writtenWhen.c_str(),
                a.WrittenWith(flags) ? "" : "  [not with these flags]");
  std::printf("  %s\n", NvramErasePassText().c_str());
  std::printf("Never written by any update:\n");
  for (const auto &[offset, length] : NeverWrittenRanges())
    std::printf("  0x%08X..0x%08X\n", offset, offset + length - 1);
}

nlohmann::json PlanJson(uint32_t flags) {
  nlohmann::json plan = nlohmann::json::array();
  for (const PlanArea &a : FlashPlanAreas())
    plan.push_back({{"name", a.name},
                    {"offset", Hex32(a.offset)},
                    {"length", HexShort(a.length)},
                    {"postCode", HexShort(a.postCode)},
                    {"compared", a.compared},
                    {"writtenWhen", a.writtenWhen},
                    {"writtenWithTheseFlags", a.WrittenWith(flags)}});
  nlohmann::json never = nlohmann::json::array();
  for (const auto &[offset, length] : NeverWrittenRanges())
    never.push_back({{"offset", Hex32(offset)}, {"length", HexShort(length)}});
  return {{"plan", plan}, {"nvramErasePass", NvramErasePassText()}, {"neverWritten", never}};
}

}  // namespace

int ShowAreas(const FlashOptions &options, const std::vector<std::string> &paths,
              const std::string &svgPath) {
  std::vector<FirmwareFile> files;
  for (const std::string &path : paths) files.push_back(ReadFirmwareFile(path));
  if (!svgPath.empty()) RequireWritableFile(svgPath, "the drawing");
  auto draw = [&](const std::vector<AreaComparison> &rows, bool compared, const std::string &title,
                  nlohmann::json &document) {
    if (svgPath.empty()) return;
    const std::string svg = FlashLayoutSvg(rows, compared, title);
    WriteFile(svgPath, std::vector<uint8_t>(svg.begin(), svg.end()), "the drawing");
    document["svg"] = svgPath;
    if (!options.json) std::printf("Drew the flash layout in %s.\n", sim::ShownText(svgPath).c_str());
  };
  if (files.size() == 1) {
    return WithLibrary(options, "areas", [&](auto &library, auto &driver, auto &document) {
      nlohmann::json out;
      Verification v = CompareWithInstalled(options, library, files[0], paths[0], out, false);
      document["areas"] = out;
      if (driver.ReportDivergence(true)) return kExitRefused;
      if (v.areas.empty()) return kExitRefused;  // the installed flash could not be read
      draw(v.areas, true, paths[0] + " against the installed flash", document);
      return kExitSuccess;
    });
  }
  // The plan alone, or two files against each other: no board and no library.
  nlohmann::json document = {{"command", "areas"}, {"flags", Hex32(options.flags)}};
  document.update(PlanJson(options.flags));
  std::vector<AreaComparison> rows;
  std::string title = "The flash plan";
  if (files.size() == 2) {
    rows = CompareByArea(files[0].Image(), files[1].Image(), options.flags);
    nlohmann::json areas = nlohmann::json::array();
    for (const AreaComparison &a : rows) areas.push_back(AreaJson(a));
    document["compared"] = {{"files", paths}, {"areas", areas}};
    title = paths[0] + " against " + paths[1];
  } else {
    rows = CompareByArea(nullptr, nullptr, options.flags);
  }
  if (!options.json) {
    PrintPlan(options.flags);
    if (files.size() == 2) {
      std::printf("%s against %s:\n", sim::ShownText(paths[0]).c_str(),
                  sim::ShownText(paths[1]).c_str());
      for (const AreaComparison &a : rows)
        std::printf("%s%s\n", AreaLine(a).c_str(), a.written ? "" : "  (not written)");
    }
  }
  draw(rows, files.size() == 2, title, document);
  if (options.json) PrintJson(document);
  return kExitSuccess;
}

int ShowHistory(const FlashOptions &options) {
  const std::string path = HistoryPath(options);
  if (path.empty())
    throw UsageError("history: no history file here; give --history FILE (on the simulated "
                     "board, the default sits beside --flash-image)");
  // A line that is not an entry hides none of the entries before it; it is named, and the
  // history is not read past it.
  std::string bad;
  std::vector<nlohmann::json> entries = ReadHistoryUpToBadLine(path, &bad);
  const int status = bad.empty() ? kExitSuccess : kExitRefused;
  if (options.json) {
    nlohmann::json document = {{"command", "history"}, {"file", path}, {"entries", entries}};
    if (!bad.empty()) document["badLine"] = bad;
    PrintJson(document);
    return status;
  }
  if (entries.empty() && bad.empty())
    std::printf("No updates recorded in %s.\n", sim::ShownText(path).c_str());
  for (const nlohmann::json &entry : entries) std::printf("%s\n", HistoryLine(entry).c_str());
  if (!bad.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", bad.c_str());
  }
  return status;
}

void RequireDistinctFlashFiles(const FlashOptions &options, const FlashFiles &files) {
  const std::string replay = options.driver.ReplayFile();
  RequireDistinctFiles({{"--board", options.board},
                        {"--driver replay:", replay},
                        {"CAPSULE", files.capsule},
                        {"IMAGE", files.image},
                        {"--flash-image", options.flashImage}},
                       {{"--flash-image", options.flashImage},
                        {files.outputRole, files.output},
                        {"--record", options.driver.record}});
}

}  // namespace tools
