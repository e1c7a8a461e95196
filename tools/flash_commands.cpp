#include "tools/flash_commands.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "sim/board.h"
#include "sim/flash/post_code_port.h"
#include "sim/flash/secure_load_service.h"
#include "sim/flash/spi_flash.h"
#include "tools/board_profile_option.h"
#include "tools/command_line.h"
#include "tools/distinct_files.h"
#include "tools/exit_codes.h"
#include "tools/file_lock.h"
#include "tools/flash_capsule.h"
#include "tools/flash_library.h"
#include "tools/flash_progress.h"
#include "tools/flash_report.h"
#include "tools/flash_text.h"
#include "tools/flash_unwritten.h"
#include "tools/json_output.h"
#include "tools/signal_hold.h"

namespace tools {
namespace {

// Any nonzero value: it turns the library's step notifications on.
constexpr uint64_t kProgressHook = 1;

// Held from before the image is read until after it is written back.
std::optional<FileLock> SetUpBoard(const FlashOptions &options) {
  RequireDriverFor(options.driver, !options.flashImage.empty() ? "--flash-image"
                                   : options.noSecureFlashing  ? "--no-secure-flashing"
                                                               : nullptr);
  if (options.yes && (options.driver.driver != "linux" || !options.driver.allowWrites))
    throw UsageError(std::string("--yes is for the linux driver with --allow-writes; ") +
                     (options.driver.driver == "linux"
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
  ApplyBoardProfileFile(options.board, options.driver.driver, board);
  if (options.noSecureFlashing) board.Get<sim::SecureLoadService>().config.capability[1] = 0;
  if (!options.flashImage.empty() && std::filesystem::exists(options.flashImage))
    board.Get<sim::SpiFlash>().Install(
        ReadFileOfSize(options.flashImage, kFlashImageSize, "a flash image"));
  return lock;
}

void SaveBoard(const FlashOptions &options) {
  if (!options.flashImage.empty())
    WriteAfterLibrary([&] {
      WriteFile(options.flashImage, sim::board().Get<sim::SpiFlash>().Contents(),
                "the flash image");
    });
}

// The board, the library and the JSON document around one command: files are
// checked before the board or the library is touched, and the board is saved
// after the command whatever the library answered.
int WithLibrary(const FlashOptions &options, const char *command,
                const std::function<int(FlashLibrary &, DriverSession &, nlohmann::json &)> &body) {
  const auto lock = SetUpBoard(options);
  DriverSession driver(options.driver);
  if (driver.RealWrites() && std::string(command) == "update" &&
      !ConfirmRealFlashWrite(options.yes))
    throw UsageError("update not confirmed; nothing was written");
  FlashLibrary library(options.library.empty() ? DefaultFlashLibraryPath() : options.library);
  *library.callerId = options.callerId;
  nlohmann::json document = {{"command", command},
                             {"library", library.Identity()},
                             {"callerId", Hex32(options.callerId)},
                             {"flags", Hex32(options.flags)}};
  if (!options.json) std::printf("%s\n", library.Identity().c_str());
  int status = driver.Finish(body(library, driver, document));
  if (driver.Simulated()) SaveBoard(options);
  if (options.json) PrintJson(document);
  return status;
}

// The board's cost model sees a call only on the simulated board; a recorded run leaves it
// out too, since its replay, which the model cannot see, must print the same.
bool Modelled(const FlashOptions &options) {
  return options.driver.driver == "sim" && options.driver.record.empty();
}

CallReport RunCheck(const FlashOptions &options, FlashLibrary &library,
                    std::vector<uint8_t> &capsule) {
  CallReport report;
  sim::CostMeter meter(sim::board());
  report.result = library.check(capsule.data(), kProgressHook, options.flags);
  if (Modelled(options)) report.modelledSeconds = meter.Now().Microseconds() / 1e6;
  report.message = library.Message();
  report.blocksAtMost = *library.blockCount;
  if (report.result == TELM_RESULT_CALLER_REFUSED) report.note = CallerIdRefusal(options.callerId);
  return report;
}

// Bytes of the capsule that the update with these flags would not write; known only on the
// simulated board, whose flash is read without the library. Compared before the check,
// which carries installed data into the capsule buffer.
std::optional<UnwrittenChanges> UnwrittenBy(const FlashOptions &options,
                                            const std::vector<uint8_t> &capsule) {
  if (options.driver.driver != "sim") return std::nullopt;
  // Caller id 0 makes the library drop the flags word.
  const uint32_t flags = options.callerId == 0 ? 0 : options.flags;
  return FindUnwrittenChanges(capsule.data() + TELM_CAPSULE_HEADER_SIZE,
                              sim::board().Get<sim::SpiFlash>().Contents().data(), kFlashImageSize,
                              flags);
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
  auto run = [&](uint32_t flags) {
    std::vector<uint8_t> copy = capsule;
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
  return model;
}

int Finish(const FlashOptions &options, const char *call, const CallReport &report) {
  if (report.result == 0) return kExitSuccess;
  if (!options.json) PrintFailure(call, report);
  return kExitRefused;
}

}  // namespace

int CheckCapsule(const FlashOptions &options, const std::string &capsulePath) {
  std::vector<uint8_t> capsule = ReadCapsule(capsulePath);
  const std::vector<uint8_t> original = capsule;  // the check carries installed data into it
  return WithLibrary(options, "check", [&](auto &library, auto &driver, auto &document) {
    const std::optional<UnwrittenChanges> unwritten = UnwrittenBy(options, capsule);
    CallReport check = RunCheck(options, library, capsule);
    document["check"] = CallJson(check);
    if (driver.ReportDivergence(true)) return kExitRefused;
    if (check.result == 0 && Modelled(options)) {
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
  return WithLibrary(options, "update", [&](auto &library, auto &driver, auto &document) {
    // The update writes its plan's areas only, and succeeds all the same when the capsule
    // changes bytes elsewhere.
    const std::optional<UnwrittenChanges> unwritten = UnwrittenBy(options, capsule);
    CallReport check = RunCheck(options, library, capsule);
    document["check"] = CallJson(check);
    // A replay that has left the recording goes no further: what follows would not be the
    // recorded run's.
    if (driver.ReportDivergence(check.result != 0)) return kExitRefused;
    if (check.result != 0) return Finish(options, "check", check);
    if (!options.json) PrintCheck(check);
    ShowUnwritten(options, unwritten, document);

    WriteTracker writes;
    std::optional<ProgressBar> progress;
    if (!options.json) progress.emplace(stderr, *check.blocksAtMost, isatty(fileno(stderr)) != 0);
    // The blocks left at most, each at its modelled cost: an erase and a write SMI, the
    // port writes around them, a 4 KiB sector erased and sixteen pages programmed.
    const sim::CostTable &cost = sim::board().cost;
    const double blockSeconds =
        (2 * cost.softwareSmi + 4 * cost.portAccess + cost.spiErase4K + 16 * cost.spiProgram256) /
        1e6;
    sim::CostMeter meter(sim::board());
    // A block the firmware fails to erase or write shows only as a POST code after the
    // command, which the simulated board's POST-code port keeps; it belongs to the step the
    // library announced last.
    const bool simulated = options.driver.driver == "sim";
    const auto *post = simulated ? sim::board().Find<sim::PostCodePort>() : nullptr;
    size_t postCodesSeen = post ? post->codes.size() : 0;
    auto takePostCodes = [&] {
      for (; post && postCodesSeen < post->codes.size(); ++postCodesSeen)
        writes.AddPostCode(post->codes[postCodesSeen]);
    };
    sim::board().onStepCallback = [&](const sim::StepCallbackRecord &step) {
      takePostCodes();
      writes.Add(step.record);
      if (progress) progress->Show(*library.blockCount, *library.blockCount * blockSeconds);
    };
    CallReport update;
    // From here to the end of the run (the image saved, the report printed) a signal to stop
    // waits: a flash left half written may not start the board again.
    HoldStopSignals("the flash is being written");
    update.result = library.update(capsule.data(), kProgressHook, options.flags);
    if (Modelled(options)) update.modelledSeconds = meter.Now().Microseconds() / 1e6;
    takePostCodes();
    sim::board().onStepCallback = nullptr;
    if (progress) progress->Finish(*library.blockCount);
    update.message = library.Message();
    update.blocksLeft = *library.blockCount;
    if (LibraryWrites(options.callerId, options.flags))
      update.writes = &writes;
    else if (update.result == 0)
      update.note = NothingWrittenNote(options.callerId);
    document["update"] = CallJson(update);
    if (driver.ReportDivergence(true)) return kExitRefused;
    if (update.result == 0 && !options.json) PrintUpdate(update);
    int status = Finish(options, "update", update);
    if (!options.json) PrintFailedBlocks(writes, update.result == 0);
    const bool inconsistent =
        !writes.Failures().empty() || update.result == TELM_RESULT_FLASH_WRITE_FAILED;
    if (inconsistent) {
      document["advice"] = InconsistentFlashAdvice();
      if (!options.json) PrintInconsistentFlash(writes);
    }
    // A block left unwritten is a failed update, whatever the library answered.
    return inconsistent ? kExitRefused : status;
  });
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

int MakeCapsuleFile(const std::string &imagePath, const std::string &capsulePath) {
  RequireWritableFile(capsulePath, "the capsule");
  WriteFile(capsulePath, MakeCapsule(ReadFileOfSize(imagePath, kFlashImageSize, "a flash image")),
            "the capsule");
  std::printf("Wrote capsule %s.\n", capsulePath.c_str());
  return kExitSuccess;
}

int DumpInstalledImage(const FlashOptions &options, const std::string &outputPath) {
  // The simulated board's flash, read without a driver: another backend's board is read by
  // backup, and there is no driver call to record.
  if (options.driver.driver != "sim")
    throw UsageError(
        "dump-image writes the simulated board's image; it does not go with "
        "--driver " +
        options.driver.driver + " (backup reads that board's firmware)");
  if (!options.driver.record.empty())
    throw UsageError("--record: dump-image makes no driver call to record");
  RequireWritableFile(outputPath, "the image");
  const auto lock = SetUpBoard(options);
  WriteFile(outputPath, sim::board().Get<sim::SpiFlash>().Contents(), "the image");
  std::printf("Wrote the installed flash image to %s.\n", outputPath.c_str());
  return kExitSuccess;
}

void RequireDistinctFlashFiles(const FlashOptions &options, const FlashFiles &files) {
  const std::string replay =
      options.driver.driver.rfind("replay:", 0) == 0 ? options.driver.driver.substr(7) : "";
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
